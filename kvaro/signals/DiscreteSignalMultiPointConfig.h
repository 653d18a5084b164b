#pragma once

#include "kvaro/signals/SignalConfig.h"
#include "kvaro/signals/SortedPointList.h"

#include <QList>
#include <QMetaType>

#include <memory>
#include <vector>

namespace Kvaro {

// A line level sequence defined by time points: low before the first point, each point's level
// holds until the next point. The last point's time is the length of one period (its own level is
// not output in periodic mode); in one-shot mode (periodicMode false) the last level holds.
//
// The list is always sorted by ascending time and owns its points; the pointers handed out stay
// valid until the point is removed or the list is cleared. Points with a non-finite time are
// refused. Signals are emitted after the change (pointRemoved before the point is deleted).
//
// JSON: "Points": [{"TimeMS": number, "Value": bool}, ...].
class DiscreteSignalMultiPointConfig : public SignalConfig
{
    Q_OBJECT

public:
    struct Point
    {
        double timeMs = 0; // from the start of the period
        bool value = false;
    };

    DiscreteSignalMultiPointConfig();
    DiscreteSignalMultiPointConfig(const DiscreteSignalMultiPointConfig &other);
    ~DiscreteSignalMultiPointConfig() override;

    int pointsCount() const { return m_points.size(); }
    const Point *point(int idx) const { return m_points.at(idx); } // null when out of range
    QList<const Point *> points() const { return m_points.constList(); }

    // Inserts a copy before the first point whose time is not smaller; returns its index, or -1
    // when the time is not finite.
    int addPoint(const Point &pt);
    int addPoint(double timeMs, bool value);
    // Takes the points, appends them and sorts the whole list by time (the order of equal times
    // is not defined); points with a non-finite time are dropped.
    void addPointsList(std::vector<std::unique_ptr<Point>> pts);
    void removePoint(int idx);
    // Moves the point to its sorted place (pointMoved, then pointConfigChanged); when the place
    // stays the same only the time changes and nothing is emitted.
    void setPointTime(int idx, double timeMs);
    void setPointValue(int idx, bool value);
    int pointPos(const Point *pt) const; // -1 when not in the list
    // The index a point with that time would get, ignoring the point at excludeIdx (-1: none).
    int getNewPointIdx(double timeMs, int excludeIdx) const;
    void clear();

    std::unique_ptr<SignalConfig> clone() const override;
    // 1000 / time of the last point; -1 without points or when that time is not positive.
    double signalFreq() const override;
    int signalMinPoints() const override;     // 1
    bool signalStrictPoints() const override; // true

signals:
    void pointAppend(const Kvaro::DiscreteSignalMultiPointConfig::Point *pt, int idx);
    void pointRemoved(const Kvaro::DiscreteSignalMultiPointConfig::Point *pt);
    void pointMoved(const Kvaro::DiscreteSignalMultiPointConfig::Point *pt);
    void pointConfigChanged(const Kvaro::DiscreteSignalMultiPointConfig::Point *pt);
    void pointListReconstructed();

protected:
    void protLoad(const QJsonObject &json) override;
    void protSave(QJsonObject &json) const override;
    bool protIsEqual(const SignalConfig &other) const override;

private:
    SortedPointList<Point> m_points;
};

} // namespace Kvaro

Q_DECLARE_METATYPE(const Kvaro::DiscreteSignalMultiPointConfig::Point *)
