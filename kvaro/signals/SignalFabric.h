#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <memory>

namespace Kvaro {

class SignalType;
class SignalConfig;

// The registry of signal kinds, which rebuilds parameter sets from their JSON form. A process-wide
// singleton registering every kind of the library on first use (thread-safe); afterwards it is
// read-only unless addSignalType/clearTypes are called, which only the GUI thread may do while no
// other thread uses the registry.
class SignalFabric
{
public:
    static SignalFabric &instance();

    SignalFabric(const SignalFabric &) = delete;
    SignalFabric &operator=(const SignalFabric &) = delete;

    // Appends type unless the same object is already registered.
    void addSignalType(const SignalType *type);
    void clearTypes();
    const QList<const SignalType *> &types() const { return m_types; }
    // The registered kinds of one class ("Analog", "Discrete") in registration order.
    QList<const SignalType *> classTypeList(const QString &className) const;
    // The first registered kind with these names, or null.
    const SignalType *findType(const QString &className, const QString &typeName) const;
    // A new parameter set of the kind json names, loaded from json; null for an unknown kind.
    std::unique_ptr<SignalConfig> createConfig(const QJsonObject &json) const;

private:
    SignalFabric();

    QList<const SignalType *> m_types;
};

} // namespace Kvaro
