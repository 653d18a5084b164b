/*
 * Holds a time-sorted list of level points and notifies listeners after each edit, with
 * SortedPointList choosing the positions. Single edits emit per-point signals, while loading and
 * clearing emit one rebuild signal. Loading clears the list, collects the point objects and adds
 * them in one sorted pass; saving writes them in list order.
 */
#include "kvaro/signals/DiscreteSignalMultiPointConfig.h"

#include "kvaro/signals/DiscreteSignalMultiPoint.h"
#include "kvaro/signals/SignalCheck.h"
#include "kvaro/signals/SignalJson.h"
#include "kvaro/signals/SignalMath.h"

#include <QJsonArray>

#include <cmath>

namespace Kvaro {

namespace {

const QString keyPoints = QStringLiteral("Points");
const QString keyTime = QStringLiteral("TimeMS");
const QString keyValue = QStringLiteral("Value");

void registerMetaTypes()
{
    // The static local makes the registration run only once, on the first config built, so point
    // pointers can travel through queued signal connections.
    static const int id = qRegisterMetaType<const DiscreteSignalMultiPointConfig::Point *>();
    Q_UNUSED(id)
}

} // namespace

DiscreteSignalMultiPointConfig::DiscreteSignalMultiPointConfig()
    : SignalConfig(DiscreteSignalMultiPoint::instance())
{
    registerMetaTypes();
}

DiscreteSignalMultiPointConfig::DiscreteSignalMultiPointConfig(
    const DiscreteSignalMultiPointConfig &other)
    : SignalConfig(other)
    , m_points(other.m_points)
{}

DiscreteSignalMultiPointConfig::~DiscreteSignalMultiPointConfig() = default;

int DiscreteSignalMultiPointConfig::addPoint(const Point &pt)
{
    // A NaN or infinite time has no place in the sorted order, so it is refused before anything is
    // stored.
    SIGNAL_CHECK(std::isfinite(pt.timeMs), return -1);
    int idx = -1;
    // insert reports the chosen position through idx; the list keeps ownership of the point whose
    // pointer listeners receive.
    const Point *raw = m_points.insert(std::make_unique<Point>(pt), &idx);
    emit pointAppend(raw, idx);
    return idx;
}

int DiscreteSignalMultiPointConfig::addPoint(double timeMs, bool value)
{
    return addPoint(Point{timeMs, value});
}

void DiscreteSignalMultiPointConfig::addPointsList(std::vector<std::unique_ptr<Point>> pts)
{
    m_points.appendAndSort(std::move(pts));
    emit pointListReconstructed();
}

void DiscreteSignalMultiPointConfig::removePoint(int idx)
{
    SIGNAL_CHECK(m_points.isValidIndex(idx), return );
    // The point is taken out of the list but lives until this scope ends, so receivers of
    // pointRemoved get a valid pointer that is no longer listed.
    std::unique_ptr<Point> pt = m_points.take(idx);
    emit pointRemoved(pt.get());
}

void DiscreteSignalMultiPointConfig::setPointTime(int idx, double timeMs)
{
    SIGNAL_CHECK(m_points.isValidIndex(idx), return );
    SIGNAL_CHECK(std::isfinite(timeMs), return );
    // The pointer is read before setTime, because the point may change index while its address
    // stays the same.
    const Point *pt = m_points.at(idx);
    if (m_points.setTime(idx, timeMs) != idx) {
        emit pointMoved(pt);
        emit pointConfigChanged(pt);
    }
}

void DiscreteSignalMultiPointConfig::setPointValue(int idx, bool value)
{
    SIGNAL_CHECK(m_points.isValidIndex(idx), return );
    Point *pt = m_points.at(idx);
    // A level change cannot affect the time order, so the point keeps its index.
    pt->value = value;
    emit pointConfigChanged(pt);
}

int DiscreteSignalMultiPointConfig::pointPos(const Point *pt) const
{
    return m_points.indexOf(pt);
}

int DiscreteSignalMultiPointConfig::getNewPointIdx(double timeMs, int excludeIdx) const
{
    return m_points.newIndex(timeMs, excludeIdx);
}

void DiscreteSignalMultiPointConfig::clear()
{
    m_points.clear();
    emit pointListReconstructed();
}

std::unique_ptr<SignalConfig> DiscreteSignalMultiPointConfig::clone() const
{
    return std::make_unique<DiscreteSignalMultiPointConfig>(*this);
}

double DiscreteSignalMultiPointConfig::signalFreq() const
{
    const Point *last = m_points.last();
    // The negated test makes zero, negative and NaN times all give -1; a last point at 250 ms
    // gives 4 Hz.
    if (!last || !(last->timeMs > 0))
        return -1;
    return 1000.0 / last->timeMs;
}

int DiscreteSignalMultiPointConfig::signalMinPoints() const
{
    return 1;
}

bool DiscreteSignalMultiPointConfig::signalStrictPoints() const
{
    return true;
}

void DiscreteSignalMultiPointConfig::protLoad(const QJsonObject &json)
{
    // clear emits pointListReconstructed, and addPointsList emits it again once the loaded points
    // are in.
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
        pt->value = SignalJson::readBool(obj, keyValue);
        pts.push_back(std::move(pt));
    }
    addPointsList(std::move(pts));
}

void DiscreteSignalMultiPointConfig::protSave(QJsonObject &json) const
{
    QJsonArray array;
    for (int i = 0; i < m_points.size(); ++i) {
        const Point *pt = m_points.at(i);
        QJsonObject obj;
        obj.insert(keyTime, pt->timeMs);
        obj.insert(keyValue, pt->value);
        array.append(obj);
    }
    json.insert(keyPoints, array);
}

bool DiscreteSignalMultiPointConfig::protIsEqual(const SignalConfig &other) const
{
    const auto &o = static_cast<const DiscreteSignalMultiPointConfig &>(other);
    if (periodicMode() != o.periodicMode() || m_points.size() != o.m_points.size())
        return false;
    for (int i = 0; i < m_points.size(); ++i) {
        const Point *a = m_points.at(i);
        const Point *b = o.m_points.at(i);
        // Levels must match exactly while times use SignalMath::fuzzyEqual; both lists are sorted,
        // so index i pairs the i-th earliest points.
        if (a->value != b->value || !SignalMath::fuzzyEqual(a->timeMs, b->timeMs))
            return false;
    }
    return true;
}

} // namespace Kvaro
