#include "kvaro/signals/SineTable.h"

#include <cmath>

namespace Kvaro {

const SineTable &SineTable::instance()
{
    static const SineTable table;
    return table;
}

SineTable::SineTable()
{
    // Long double keeps the table entries correctly rounded once stored as double.
    const long double twoPi = 6.283185307179586476925286766559L;
    for (int i = 0; i < size; ++i) {
        const long double a = twoPi * i / size;
        m_sin[i] = double(std::sin(a));
        m_cos[i] = double(std::cos(a));
    }
}

} // namespace Kvaro
