/*
 * Builds the registry of signal kinds and looks kinds up by their class and type names. The
 * constructor registers ten kinds in a fixed order, which classTypeList and findType keep.
 * createConfig turns stored JSON into a parameter set: it finds the kind from the "Class" and
 * "SignalType" keys, creates an empty set of that kind and loads the JSON into it.
 */
#include "kvaro/signals/SignalFabric.h"

#include "kvaro/signals/AnalogSignalConst.h"
#include "kvaro/signals/AnalogSignalMultiPoint.h"
#include "kvaro/signals/AnalogSignalPulse.h"
#include "kvaro/signals/AnalogSignalRamp.h"
#include "kvaro/signals/AnalogSignalSin.h"
#include "kvaro/signals/AnalogSignalTimeSeq.h"
#include "kvaro/signals/DiscreteSignalConst.h"
#include "kvaro/signals/DiscreteSignalMultiPoint.h"
#include "kvaro/signals/DiscreteSignalPulse.h"
#include "kvaro/signals/DiscreteSignalSinglePulseBurst.h"
#include "kvaro/signals/SignalCheck.h"
#include "kvaro/signals/SignalConfig.h"

namespace Kvaro {

SignalFabric &SignalFabric::instance()
{
    // This is a function-local static, so the ten kinds are registered once, on first use.
    static SignalFabric fabric;
    return fabric;
}

SignalFabric::SignalFabric()
{
    addSignalType(AnalogSignalConst::instance());
    addSignalType(AnalogSignalSin::instance());
    addSignalType(AnalogSignalPulse::instance());
    addSignalType(AnalogSignalRamp::instance());
    addSignalType(AnalogSignalMultiPoint::instance());
    addSignalType(AnalogSignalTimeSeq::instance());
    addSignalType(DiscreteSignalConst::instance());
    addSignalType(DiscreteSignalPulse::instance());
    addSignalType(DiscreteSignalSinglePulseBurst::instance());
    addSignalType(DiscreteSignalMultiPoint::instance());
}

void SignalFabric::addSignalType(const SignalType *type)
{
    SIGNAL_CHECK(type, return );
    // Duplicates are found by address, so registering the same kind twice leaves one entry.
    if (!m_types.contains(type))
        m_types.append(type);
}

void SignalFabric::clearTypes()
{
    m_types.clear();
}

QList<const SignalType *> SignalFabric::classTypeList(const QString &className) const
{
    QList<const SignalType *> list;
    for (const SignalType *type : m_types) {
        if (type->className() == className)
            list.append(type);
    }
    return list;
}

const SignalType *SignalFabric::findType(const QString &className, const QString &typeName) const
{
    for (const SignalType *type : m_types) {
        if (type->className() == className && type->typeName() == typeName)
            return type;
    }
    return nullptr;
}

std::unique_ptr<SignalConfig> SignalFabric::createConfig(const QJsonObject &json) const
{
    const SignalType *type
        = findType(SignalConfig::getClassName(json), SignalConfig::getTypeName(json));
    // An unknown or missing class name or type name gives null without creating anything.
    if (!type)
        return nullptr;
    std::unique_ptr<SignalConfig> cfg = type->createConfig();
    // A kind that returns no parameter set also yields null here.
    if (cfg)
        cfg->load(json);
    return cfg;
}

} // namespace Kvaro
