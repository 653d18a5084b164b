/*
 * Keeps the points of a point curve in an owned container, each point a time in ms, a value and a
 * connector. It emits a signal for each change so observers can follow: a point added, removed,
 * moved or edited, or the whole list rebuilt. Every point that enters the list gets a connector,
 * step when it has none, so saving and comparing never meet a null. The frequency follows from the
 * last point's time, and JSON holds the points as an array of objects.
 */
#include "kvaro/signals/AnalogSignalMultiPointConfig.h"

#include "kvaro/signals/AnalogSignalMultiPoint.h"
#include "kvaro/signals/AnalogSignalMultiPointConnector.h"
#include "kvaro/signals/AnalogSignalMultiPointConnectors.h"
#include "kvaro/signals/SignalCheck.h"
#include "kvaro/signals/SignalJson.h"
#include "kvaro/signals/SignalMath.h"

#include <QJsonArray>

#include <cmath>

namespace Kvaro {

namespace {

// JSON keys; a point's connector is saved as a nested object holding only its ID.
const QString keyPoints = QStringLiteral("Points");
const QString keyTime = QStringLiteral("TimeMS");
const QString keyValue = QStringLiteral("Value");
const QString keyConnector = QStringLiteral("Connector");
const QString keyId = QStringLiteral("ID");

void registerMetaTypes()
{
    // Registered once per process on the first construction, so the Point pointer passed by the
    // signals can travel through queued connections and QVariant.
    static const int id = qRegisterMetaType<const AnalogSignalMultiPointConfig::Point *>();
    Q_UNUSED(id)
}

const AnalogSignalMultiPointConnector *connectorOf(const AnalogSignalMultiPointConfig::Point &pt)
{
    // A null connector counts as step, the same default the generator applies.
    return pt.connector ? pt.connector : AnalogSignalMultiPointConnectors::step();
}

} // namespace

AnalogSignalMultiPointConfig::AnalogSignalMultiPointConfig()
    : SignalConfig(AnalogSignalMultiPoint::instance())
{
    registerMetaTypes();
}

AnalogSignalMultiPointConfig::AnalogSignalMultiPointConfig(
    const AnalogSignalMultiPointConfig &other)
    : SignalConfig(other)
    , m_points(other.m_points)
{}

AnalogSignalMultiPointConfig::~AnalogSignalMultiPointConfig() = default;

const QList<const AnalogSignalMultiPointConnector *> &
AnalogSignalMultiPointConfig::supportedConnectors()
{
    static const QList<const AnalogSignalMultiPointConnector *> list{
        AnalogSignalMultiPointConnectors::step(), AnalogSignalMultiPointConnectors::linear()};
    return list;
}

const AnalogSignalMultiPointConnector *AnalogSignalMultiPointConfig::getConnector(const QString &id)
{
    for (const AnalogSignalMultiPointConnector *con : supportedConnectors()) {
        if (con->id() == id)
            return con;
    }
    return nullptr;
}

int AnalogSignalMultiPointConfig::addPoint(const Point &pt)
{
    // A non-finite time is refused with -1; otherwise a copy is stored and the container reports
    // the index it chose.
    SIGNAL_CHECK(std::isfinite(pt.timeMs), return -1);
    auto copy = std::make_unique<Point>(pt);
    copy->connector = connectorOf(pt);
    int idx = -1;
    const Point *raw = m_points.insert(std::move(copy), &idx);
    emit pointAppend(raw, idx);
    return idx;
}

int AnalogSignalMultiPointConfig::addPoint(double timeMs, double value,
                                           const AnalogSignalMultiPointConnector &con)
{
    return addPoint(Point{timeMs, value, &con});
}

void AnalogSignalMultiPointConfig::addPointsList(std::vector<std::unique_ptr<Point>> pts)
{
    for (auto &p : pts) {
        // Null entries are left as they are; only real points get their connector resolved.
        if (p)
            p->connector = connectorOf(*p);
    }
    m_points.appendAndSort(std::move(pts));
    // A single rebuild signal covers the whole batch instead of one signal per point.
    emit pointListReconstructed();
}

void AnalogSignalMultiPointConfig::removePoint(int idx)
{
    SIGNAL_CHECK(m_points.isValidIndex(idx), return );
    std::unique_ptr<Point> pt = m_points.take(idx);
    // pt owns the removed point until the method returns, so receivers get a pointer that is valid
    // only during the emission.
    emit pointRemoved(pt.get());
}

void AnalogSignalMultiPointConfig::setPointTime(int idx, double timeMs)
{
    SIGNAL_CHECK(m_points.isValidIndex(idx), return );
    SIGNAL_CHECK(std::isfinite(timeMs), return );
    const Point *pt = m_points.at(idx);
    if (m_points.setTime(idx, timeMs) != idx) {
        emit pointMoved(pt);
        emit pointConfigChanged(pt);
    }
}

void AnalogSignalMultiPointConfig::setPointValue(int idx, double value)
{
    SIGNAL_CHECK(m_points.isValidIndex(idx), return );
    Point *pt = m_points.at(idx);
    // A value change leaves the time order alone, so no move signal is needed.
    pt->value = value;
    emit pointConfigChanged(pt);
}

void AnalogSignalMultiPointConfig::setPointConnector(int idx,
                                                     const AnalogSignalMultiPointConnector &con)
{
    SIGNAL_CHECK(m_points.isValidIndex(idx), return );
    Point *pt = m_points.at(idx);
    // Stored by address; connectors live for the whole process.
    pt->connector = &con;
    emit pointConfigChanged(pt);
}

int AnalogSignalMultiPointConfig::pointPos(const Point *pt) const
{
    return m_points.indexOf(pt);
}

int AnalogSignalMultiPointConfig::getNewPointIdx(double timeMs, int excludeIdx) const
{
    return m_points.newIndex(timeMs, excludeIdx);
}

void AnalogSignalMultiPointConfig::clear()
{
    m_points.clear();
    emit pointListReconstructed();
}

std::unique_ptr<SignalConfig> AnalogSignalMultiPointConfig::clone() const
{
    return std::make_unique<AnalogSignalMultiPointConfig>(*this);
}

double AnalogSignalMultiPointConfig::signalFreq() const
{
    const Point *last = m_points.last();
    // Frequency is 1000 / last time in ms, so a last point at 250 ms gives 4 Hz. No points, a last
    // time of 0 or less, or NaN (which fails the > test) give -1.
    if (!last || !(last->timeMs > 0))
        return -1;
    return 1000.0 / last->timeMs;
}

int AnalogSignalMultiPointConfig::signalMinPoints() const
{
    return 1;
}

bool AnalogSignalMultiPointConfig::signalStrictPoints() const
{
    return true;
}

void AnalogSignalMultiPointConfig::protLoad(const QJsonObject &json)
{
    // Loading replaces the points; clear and addPointsList each emit pointListReconstructed, so
    // observers see two rebuilds.
    clear();
    const QJsonArray array = json.value(keyPoints).toArray();
    std::vector<std::unique_ptr<Point>> pts;
    pts.reserve(size_t(array.size()));
    for (const QJsonValue &item : array) {
        // Anything but an object is not a point.
        if (!item.isObject())
            continue;
        const QJsonObject obj = item.toObject();
        auto pt = std::make_unique<Point>();
        pt->timeMs = SignalJson::readDouble(obj, keyTime);
        pt->value = SignalJson::readDouble(obj, keyValue);
        // A missing or unknown ID gives null, which addPointsList turns into step.
        pt->connector = getConnector(obj.value(keyConnector).toObject().value(keyId).toString());
        pts.push_back(std::move(pt));
    }
    addPointsList(std::move(pts));
}

void AnalogSignalMultiPointConfig::protSave(QJsonObject &json) const
{
    QJsonArray array;
    for (int i = 0; i < m_points.size(); ++i) {
        const Point *pt = m_points.at(i);
        QJsonObject con;
        // connectorOf writes step for a point whose connector is null.
        con.insert(keyId, connectorOf(*pt)->id());
        QJsonObject obj;
        obj.insert(keyTime, pt->timeMs);
        obj.insert(keyValue, pt->value);
        obj.insert(keyConnector, con);
        array.append(obj);
    }
    json.insert(keyPoints, array);
}

bool AnalogSignalMultiPointConfig::protIsEqual(const SignalConfig &other) const
{
    const auto &o = static_cast<const AnalogSignalMultiPointConfig &>(other);
    // The periodic mode takes part too. Points are then compared position by position: connectors
    // by identity, times and values with fuzzyEqual.
    if (periodicMode() != o.periodicMode() || m_points.size() != o.m_points.size())
        return false;
    for (int i = 0; i < m_points.size(); ++i) {
        const Point *a = m_points.at(i);
        const Point *b = o.m_points.at(i);
        if (connectorOf(*a) != connectorOf(*b) || !SignalMath::fuzzyEqual(a->timeMs, b->timeMs)
            || !SignalMath::fuzzyEqual(a->value, b->value))
            return false;
    }
    return true;
}

} // namespace Kvaro
