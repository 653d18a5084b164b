#pragma once

#include <QJsonObject>
#include <QJsonValue>

#include <cmath>
#include <limits>

namespace Kvaro {
namespace SignalJson {

// Readers of the kinds' JSON keys. Anything but a finite number (missing, another type, NaN,
// infinity) reads as the default, so hostile documents cannot inject non-finite parameters.
inline double readDouble(const QJsonObject &json, const QString &key, double def = 0)
{
    const QJsonValue v = json.value(key);
    if (!v.isDouble())
        return def;
    const double d = v.toDouble();
    return std::isfinite(d) ? d : def;
}

// A whole number within the int range, else the default (never the undefined cast of Qt's toInt
// on out-of-range values).
inline int readInt(const QJsonObject &json, const QString &key, int def = 0)
{
    const double d = readDouble(json, key, std::numeric_limits<double>::quiet_NaN());
    if (!std::isfinite(d) || d != std::trunc(d) || d < std::numeric_limits<int>::min()
        || d > std::numeric_limits<int>::max())
        return def;
    return int(d);
}

inline bool readBool(const QJsonObject &json, const QString &key, bool def = false)
{
    const QJsonValue v = json.value(key);
    return v.isBool() ? v.toBool() : def;
}

} // namespace SignalJson
} // namespace Kvaro
