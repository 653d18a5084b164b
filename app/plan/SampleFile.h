#pragma once

#include <QDateTime>
#include <QSharedPointer>
#include <QString>
#include <QVector>

// The samples of a file that a "Файл" channel plays, one a DAC point, read once when the file is
// chosen or a set names it. Text or CSV: the first column, one sample a line, in volts (columns
// separated by tab, semicolon or comma; with tab or semicolon a decimal comma is allowed, and a
// single column of decimal commas is read as such); a header line and empty lines are skipped.
// WAV: 16, 24 or 32-bit PCM or 32-bit float, one channel of it, full scale ±1. Qt Core only.
class SampleFile
{
public:
    struct Samples
    {
        QString path;           // absolute
        QVector<double> values; // text: volts; WAV: fractions of full scale
        QVector<int> lines;     // text: the line of each value, from 1; WAV: empty
        bool wav = false;
        double wavRateHz = 0; // WAV: the file's sample rate
        // What the file was when read, to see that it has not changed since.
        qint64 size = 0;
        QDateTime modified;

        // "строка n" of a text file or "отсчёт n" of a WAV (from 1), for messages.
        QString where(int index) const;
    };

    // The samples of path (channel: the WAV channel, from 0); null with why (in Russian, naming
    // the file and the line where there is one) when the file cannot be read, is empty, holds no
    // numbers, a value that is not a number or not finite, or a WAV format not listed above.
    static QSharedPointer<const Samples> read(const QString &path, int channel, QString &why);
    // Whether the file is still what s was read from; why says how it is not.
    static bool unchanged(const Samples &s, QString &why);
    // The file's name as messages show it.
    static QString displayName(const QString &path);
};
