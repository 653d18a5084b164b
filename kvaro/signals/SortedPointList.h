#pragma once

#include <QList>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace Kvaro {

// The owned, time-sorted point list shared by the point-defined signal kinds. P has a member
// double timeMs. Keeps the points on the heap so that pointers to them stay valid while the list
// changes. The caller keeps times finite (a NaN would break the order).
template<typename P>
class SortedPointList
{
public:
    SortedPointList() = default;
    SortedPointList(const SortedPointList &other)
    {
        m_points.reserve(other.m_points.size());
        for (const auto &p : other.m_points)
            m_points.push_back(std::make_unique<P>(*p));
    }
    SortedPointList &operator=(const SortedPointList &) = delete;

    int size() const { return int(m_points.size()); }
    bool isEmpty() const { return m_points.empty(); }
    bool isValidIndex(int idx) const { return idx >= 0 && idx < size(); }
    const P *at(int idx) const { return isValidIndex(idx) ? m_points[size_t(idx)].get() : nullptr; }
    P *at(int idx) { return isValidIndex(idx) ? m_points[size_t(idx)].get() : nullptr; }
    const P *last() const { return m_points.empty() ? nullptr : m_points.back().get(); }

    int indexOf(const P *p) const
    {
        for (size_t i = 0; i < m_points.size(); ++i) {
            if (m_points[i].get() == p)
                return int(i);
        }
        return -1;
    }

    // The number of points other than excludeIdx, in list order, whose time is smaller than
    // timeMs; counting stops at the first that is not.
    int newIndex(double timeMs, int excludeIdx) const
    {
        int n = 0;
        for (int i = 0; i < size(); ++i) {
            if (i == excludeIdx)
                continue;
            if (!(m_points[size_t(i)]->timeMs < timeMs))
                break;
            ++n;
        }
        return n;
    }

    P *insert(std::unique_ptr<P> p, int *idx)
    {
        const int i = newIndex(p->timeMs, -1);
        P *raw = p.get();
        m_points.insert(m_points.begin() + i, std::move(p));
        *idx = i;
        return raw;
    }

    std::unique_ptr<P> take(int idx)
    {
        std::unique_ptr<P> p = std::move(m_points[size_t(idx)]);
        m_points.erase(m_points.begin() + idx);
        return p;
    }

    // Sets the time of the point at idx and moves it to its sorted place; returns the new index.
    int setTime(int idx, double timeMs)
    {
        const int newIdx = newIndex(timeMs, idx);
        m_points[size_t(idx)]->timeMs = timeMs;
        if (newIdx != idx) {
            std::unique_ptr<P> p = take(idx);
            m_points.insert(m_points.begin() + newIdx, std::move(p));
        }
        return newIdx;
    }

    void appendAndSort(std::vector<std::unique_ptr<P>> pts)
    {
        m_points.reserve(m_points.size() + pts.size());
        for (auto &p : pts) {
            if (p && std::isfinite(p->timeMs))
                m_points.push_back(std::move(p));
        }
        std::stable_sort(m_points.begin(), m_points.end(),
                         [](const std::unique_ptr<P> &a, const std::unique_ptr<P> &b) {
                             return a->timeMs < b->timeMs;
                         });
    }

    void clear() { m_points.clear(); }

    QList<const P *> constList() const
    {
        QList<const P *> list;
        list.reserve(size());
        for (const auto &p : m_points)
            list.append(p.get());
        return list;
    }

private:
    std::vector<std::unique_ptr<P>> m_points;
};

} // namespace Kvaro
