#include "platform/vkmd/Vkm58OutputStage.h"

#include "platform/vkmd/Vkm58Identity.h"

#include <cmath>

namespace vkmd {

using namespace vkm58wire;

namespace {
constexpr double TwoPi = 6.283185307179586;
} // namespace

void Vkm58OutputStage::updateFilters(const ModuleConfig &cfg, double rateHz)
{
    // The correction undoes the output stage's roll-off. Its block gives the stage's corner as
    // F0 / K measured at the DAC rate FD0; the module takes F0 as a fraction of FD0 and scales it
    // to the clock it was measured with (the factory's FD0), so F0, FD0 and K all have to be
    // right for an exact output, at every rate.
    const double fs = rateHz;
    const bool corr = !(cfg.flags & 1u);
    const bool own = cfg.correction.enable != 0;
    const double fd0 = own ? cfg.correction.fd0 : m_id.afcFd0;
    const double f0 = own ? cfg.correction.f0 : m_id.afcF0;
    for (int c = 0; c < DacChannels; ++c) {
        m_aHw[c] = std::exp(-TwoPi * m_id.cornerHz[size_t(c)] / fs);
        if (!corr) {
            m_gCorr[c] = 0.0;
            continue;
        }
        const double k = own ? cfg.correction.k[c] : m_id.afcK[size_t(c)];
        const double cornerHz = f0 / fd0 * m_id.afcFd0 / k;
        const double a = std::exp(-TwoPi * cornerHz / fs);
        m_gCorr[c] = a / (1.0 - a);
    }
}

void Vkm58OutputStage::settle(const ModuleConfig &cfg, const int32_t codes[DacChannels])
{
    for (int c = 0; c < m_id.dacChannels; ++c) {
        const ChannelConfig &cc = cfg.ch[c];
        double lo = 0.0;
        double hi = 0.0;
        if (!cc.enabled || !rangeLimits(m_id.modification, cc.range, lo, hi)) {
            m_xPrev[c] = 0.0;
            m_yPrev[c] = 0.0;
            continue;
        }
        const double x = code24ToVolts(codes[c], lo, hi);
        m_xPrev[c] = x;
        m_yPrev[c] = hardwareVolts(c, cc.range == 1, x);
    }
}

double Vkm58OutputStage::play(int c, int32_t code, double lo, double hi, bool range10)
{
    double x = code24ToVolts(code, lo, hi);
    const double xIn = x;
    if (m_gCorr[c] > 0.0)
        x = code24ToVolts(voltsToCode24(x + m_gCorr[c] * (x - m_xPrev[c]), lo, hi), lo, hi);
    m_xPrev[c] = xIn;
    return rollOff(c, hardwareVolts(c, range10, x));
}

double Vkm58OutputStage::playOff(int c)
{
    m_xPrev[c] = 0.0;
    return rollOff(c, 0.0);
}

double Vkm58OutputStage::hardwareVolts(int c, bool range10, double idealVolts) const
{
    const auto &hw = m_id.hardware[size_t(c)];
    return idealVolts / double(range10 ? hw[3] : hw[1]) - double(range10 ? hw[2] : hw[0]);
}

double Vkm58OutputStage::rollOff(int c, double volts)
{
    const double y = m_aHw[c] * m_yPrev[c] + (1.0 - m_aHw[c]) * volts;
    m_yPrev[c] = y;
    return y;
}

} // namespace vkmd
