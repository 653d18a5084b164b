#pragma once

#include <QString>
#include <QStringList>

// The program's settings file as a whole, apart from its values: whether it can be read and
// written. Checked once before anything reads the settings, and again before the window writes
// them. A file the settings library cannot use (damaged, not a settings file, too large, or a
// value whose decoding runs out of memory) is set aside under a backup name, so that the program
// starts with defaults and the file is kept as it was. A file that could not be read at start is
// never written by the window: it would be overwritten with defaults.
// Threads: GUI thread.
class SettingsFile
{
public:
    // Largest file taken as a settings file: the program writes a few kilobytes, and the settings
    // library parses a file of megabytes for seconds at every start and close.
    static constexpr qint64 maxSizeBytes = 256 * 1024;

    // What parsing a file in the settings library's INI format gives.
    enum class Parse { Ok, TooLarge, Damaged, NoMemory };
    // Parses the whole file at path once, guarded against what would otherwise stop the program;
    // every file read with the settings library is parsed here first.
    static Parse parse(const QString &path);

    // Where the program's settings file is (what QSettings().fileName() says), found without
    // opening it: the settings library reads a file as soon as an object names it, and would wait
    // forever on a named pipe in its place.
    static QString programPath();

    // Checks the file at path (the program's: programPath()) and sets it aside when the settings
    // library cannot use it. Call before any QSettings names it. Anything in its place that is
    // neither a file nor a folder (a named pipe, a device, a socket) is left alone, and the
    // settings library is pointed elsewhere for the rest of the process, so that nothing reads or
    // writes it.
    explicit SettingsFile(const QString &path);

    QString path() const { return m_path; }
    // What the check found, one message a finding, each naming the file; empty when the file is
    // fine (or absent: a first start).
    QStringList problems() const { return m_problems; }
    // The name the file was set aside under; empty when it was not.
    QString setAsidePath() const { return m_setAside; }

    // Whether the window may write the file now; when not, why (naming the file).
    bool mayWrite(QString &why) const;

private:
    void setAside(const QString &reason);

    QString m_path;
    QStringList m_problems;
    QString m_setAside;
    bool m_unread = false; // the file's values could not be read: it is never written
};
