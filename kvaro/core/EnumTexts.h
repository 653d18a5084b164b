#pragma once

#include <QString>

#include <cstddef>

namespace Kvaro {

// The JSON texts of a configuration enumeration whose values run 0, 1, ... in table order, as the
// crate and module configurations store them.
namespace EnumTexts {

// The text of value; empty outside the table.
template<std::size_t N>
QString textOf(const char *const (&texts)[N], int value)
{
    return value >= 0 && std::size_t(value) < N ? QString::fromLatin1(texts[value]) : QString();
}

// The value of text; unknown or missing texts read as the first value (0).
template<std::size_t N>
int valueOf(const char *const (&texts)[N], const QString &text)
{
    for (std::size_t i = 0; i < N; ++i) {
        if (text == QLatin1String(texts[i]))
            return int(i);
    }
    return 0;
}

} // namespace EnumTexts
} // namespace Kvaro
