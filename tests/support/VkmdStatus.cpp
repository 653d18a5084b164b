/*
 * Turns vkmd-ctl's "key=value" lines into a map and builds the dotted keys that the crate, slot
 * and module accessors look up. The raw text is always kept. The first bad line stops the parse
 * and leaves an error, which makes the status invalid.
 */
#include "tests/support/VkmdStatus.h"

#include <QStringList>

VkmdStatus VkmdStatus::parse(const QString &text)
{
    VkmdStatus st;
    st.m_text = text;
    // Skipping empty parts means blank lines and the trailing newline are ignored.
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        // The line is split at the first '=', so a value may itself contain '=', e.g.
        // "server.args=a=b" gives key "server.args" and value "a=b". A missing '=' (-1) or an
        // empty key (0) is rejected.
        const int eq = line.indexOf(QLatin1Char('='));
        const QString key = line.left(eq);
        if (eq <= 0 || key.contains(QLatin1Char(' '))) {
            st.m_error = QStringLiteral("not a fact: \"%1\"").arg(line);
            return st;
        }
        // Facts read before a duplicate stay in the map, but the status is invalid.
        if (st.m_facts.contains(key)) {
            st.m_error = QStringLiteral("fact given twice: \"%1\"").arg(key);
            return st;
        }
        st.m_facts.insert(key, line.mid(eq + 1));
    }
    // Output with no lines at all is also invalid.
    if (st.m_facts.isEmpty())
        st.m_error = QStringLiteral("no facts");
    return st;
}

VkmdStatus VkmdStatus::failed(const QString &error)
{
    VkmdStatus st;
    st.m_error = error.isEmpty() ? QStringLiteral("vkmd-ctl status failed") : error;
    return st;
}

QString VkmdStatus::crate(const QString &serial, const QString &key) const
{
    return value(QStringLiteral("crate.%1.%2").arg(keyName(serial), key));
}

QString VkmdStatus::slot(const QString &serial, int slot, const QString &key) const
{
    // For example, slot("N16S0001", 1, "state") looks up "crate.N16S0001.slot.1.state".
    return value(QStringLiteral("crate.%1.slot.%2.%3").arg(keyName(serial)).arg(slot).arg(key));
}

QString VkmdStatus::module(const QString &serial, int slot, const QString &key) const
{
    return value(
        QStringLiteral("crate.%1.slot.%2.module.%3").arg(keyName(serial)).arg(slot).arg(key));
}

QString VkmdStatus::keyName(const QString &serial)
{
    QString out;
    // Letters, digits, '-' and '_' are kept as they are; any other byte becomes '%' and two
    // uppercase hex digits, e.g. a space gives "%20", so "N16 A" becomes "N16%20A".
    for (const char c : serial.toLatin1()) {
        const bool plain = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z')
                           || (c >= 'a' && c <= 'z') || c == '-' || c == '_';
        out += plain ? QString(QLatin1Char(c))
                     : QStringLiteral("%%1").arg(uchar(c), 2, 16, QLatin1Char('0')).toUpper();
    }
    return out;
}
