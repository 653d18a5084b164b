#pragma once

#include "kvaro/signals/DiscreteSignalGenerator.h"

namespace Kvaro {

class DiscreteSignalConstConfig;

// Every sample is the level; complete after one sample.
class DiscreteSignalConstGenerator final : public DiscreteSignalGenerator
{
public:
    explicit DiscreteSignalConstGenerator(const DiscreteSignalConstConfig &cfg);

    void signalGenInit() override;
    qint64 totalGenPoints() const override; // 1
    bool signalGenNextPoint() override;

private:
    bool m_value;
};

} // namespace Kvaro
