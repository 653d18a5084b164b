/*
 * Base of every parameter set: it holds the kind pointer, the periodic flag and the real rates,
 * and it drives JSON load and save around the kinds' protLoad and protSave. Save writes the class
 * name, the type name and the periodic flag before the kind's own keys. Load first checks that the
 * stored names match its kind and changes nothing when they do not. Generator creation goes
 * through the kind; the typed forms first cast the kind to the analog or discrete class.
 */
#include "kvaro/signals/SignalConfig.h"

#include "kvaro/signals/AnalogSignalType.h"
#include "kvaro/signals/DiscreteSignalType.h"
#include "kvaro/signals/SignalCheck.h"

#include <QJsonValue>

namespace Kvaro {

namespace {
// These keys are shared by every kind; each kind adds its own keys beside them.
const QString keyClass = QStringLiteral("Class");
const QString keySignalType = QStringLiteral("SignalType");
const QString keyPeriodicMode = QStringLiteral("PeriodicMode");
} // namespace

SignalConfig::SignalConfig(const SignalType *type)
    : m_type(type)
{}

SignalConfig::SignalConfig(const SignalConfig &other)
    : QObject()
    , m_type(other.m_type)
    , m_periodicMode(other.m_periodicMode)
    , m_realSignalFreq(other.m_realSignalFreq)
    , m_realGenFreq(other.m_realGenFreq)
{}

SignalConfig::~SignalConfig() = default;

void SignalConfig::setRealParams(double realSignalFreq, double realGenFreq)
{
    m_realSignalFreq = realSignalFreq;
    m_realGenFreq = realGenFreq;
}

std::unique_ptr<SignalGenerator> SignalConfig::createGenerator() const
{
    SIGNAL_CHECK(m_type, return nullptr);
    return m_type->createGenerator(*this);
}

std::unique_ptr<AnalogSignalGenerator> SignalConfig::createAnalogGenerator() const
{
    const auto *type = qobject_cast<const AnalogSignalType *>(m_type);
    return type ? type->createAnalogGenerator(*this) : nullptr;
}

std::unique_ptr<DiscreteSignalGenerator> SignalConfig::createDiscreteGenerator() const
{
    const auto *type = qobject_cast<const DiscreteSignalType *>(m_type);
    return type ? type->createDiscreteGenerator(*this) : nullptr;
}

bool SignalConfig::isEqual(const SignalConfig &other) const
{
    // Kinds compare by address, so protIsEqual only ever sees an other of its own kind.
    if (other.m_type != m_type)
        return false;
    return protIsEqual(other);
}

void SignalConfig::load(const QJsonObject &json)
{
    SIGNAL_CHECK(m_type, return );
    if (getClassName(json) != m_type->className())
        return;
    if (getTypeName(json) != m_type->typeName())
        return;
    const QJsonValue periodic = json.value(keyPeriodicMode);
    // A missing or non-bool flag reads as periodic, which is the default.
    m_periodicMode = periodic.isBool() ? periodic.toBool() : true;
    protLoad(json);
}

void SignalConfig::save(QJsonObject &json) const
{
    SIGNAL_CHECK(m_type, return );
    json.insert(keyClass, m_type->className());
    json.insert(keySignalType, m_type->typeName());
    json.insert(keyPeriodicMode, m_periodicMode);
    protSave(json);
}

QString SignalConfig::getClassName(const QJsonObject &json)
{
    return json.value(keyClass).toString();
}

QString SignalConfig::getTypeName(const QJsonObject &json)
{
    return json.value(keySignalType).toString();
}

} // namespace Kvaro
