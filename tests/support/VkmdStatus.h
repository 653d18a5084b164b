#pragma once

#include <QMap>
#include <QString>

// What "vkmd-ctl status --format=kv" says of a server, fact by fact (docs/vkmd.md). Tests read
// the server's state through it, never through the text meant for people.
//
//     const VkmdStatus st = vkmd.status();
//     QVERIFY2(st.isValid(), qPrintable(st.error()));
//     QCOMPARE(st.module("N16S0001", 1, "state"), QStringLiteral("running_cycle"));
//
// A missing key reads as a null string, so a comparison with it fails and shows what was asked.
class VkmdStatus
{
public:
    // Reads the tool's output; a line that is no "key=value", or a key given twice, makes the
    // status invalid.
    static VkmdStatus parse(const QString &text);
    // A status that could not be had (the tool failed): invalid, with its output as the error.
    static VkmdStatus failed(const QString &error);

    bool isValid() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }
    int size() const { return m_facts.size(); }
    bool contains(const QString &key) const { return m_facts.contains(key); }
    QString value(const QString &key) const { return m_facts.value(key); }

    // server.KEY, crate.SERIAL.KEY, crate.SERIAL.slot.N.KEY, crate.SERIAL.slot.N.module.KEY.
    QString server(const QString &key) const { return value(QStringLiteral("server.") + key); }
    QString crate(const QString &serial, const QString &key) const;
    QString slot(const QString &serial, int slot, const QString &key) const;
    QString module(const QString &serial, int slot, const QString &key) const;

    // The facts as received, for failure messages.
    QString text() const { return m_text; }
    // A crate serial as it stands in a key.
    static QString keyName(const QString &serial);

private:
    QMap<QString, QString> m_facts;
    QString m_text;
    QString m_error;
};
