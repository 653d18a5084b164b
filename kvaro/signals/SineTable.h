#pragma once

namespace Kvaro {

// sin and cos of 2π × i / size for i in [0, size), correctly rounded to double. Built once on
// first use (thread-safe), read-only afterwards, shared by every sine generator.
class SineTable
{
public:
    static constexpr int bits = 10;
    static constexpr int size = 1 << bits;

    static const SineTable &instance();

    const double *sinValues() const { return m_sin; }
    const double *cosValues() const { return m_cos; }

private:
    SineTable();

    double m_sin[size];
    double m_cos[size];
};

} // namespace Kvaro
