/*
 * Implements the linear correction; clone allocates a copy of k and b that the caller owns.
 */
#include "kvaro/signals/SignalConverterLinear.h"

namespace Kvaro {

SignalConverterLinear *SignalConverterLinear::clone() const
{
    return new SignalConverterLinear(*this);
}

double SignalConverterLinear::covert(double x) const
{
    return x * m_k + m_b;
}

} // namespace Kvaro
