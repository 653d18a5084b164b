#pragma once

#include "kvaro/signals/SignalConfig.h"
#include "kvaro/signals/SignalGenerator.h"

#include <QObject>
#include <QString>

#include <memory>

namespace Kvaro {

// One kind of signal: names it and creates its parameter sets and generators. Every concrete kind
// is a process-lifetime singleton reached through its static instance(); parameter sets refer to
// it by pointer and kinds are compared by pointer. Read-only after construction, so any thread may
// use it. A kind is identified in JSON by the pair (className(), typeName()).
class SignalType : public QObject
{
    Q_OBJECT

public:
    virtual QString className() const = 0; // "Analog" or "Discrete"
    virtual QString typeName() const = 0;  // stable key stored in JSON
    // Translated in the context of the concrete type class.
    virtual QString displayName() const = 0;
    // A parameter set of this kind holding the default parameters.
    virtual std::unique_ptr<SignalConfig> createConfig() const = 0;
    // A generator for cfg, which must be of this kind (null otherwise).
    virtual std::unique_ptr<SignalGenerator> createGenerator(const SignalConfig &cfg) const = 0;

protected:
    SignalType() = default;
};

} // namespace Kvaro
