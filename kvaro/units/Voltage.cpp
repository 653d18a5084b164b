/*
 * Defines the voltage group and its four units, each a function-local static created on first call
 * and kept until exit. Every unit is a FixedVoltageUnit that keeps untranslated source texts and
 * translates them in the Groups context each time a name is asked for, so a language change shows
 * without rebuilding the units. FixedVoltageUnit does not override zeroPoint(), so a value in
 * volts is value × multipler().
 */
#include "kvaro/units/Voltage.h"

#include "kvaro/units/Groups.h"
#include "kvaro/units/VoltageUnit.h"

#include <QCoreApplication>

namespace Kvaro {
namespace Units {

namespace {

// Must equal the context written in every QT_TRANSLATE_NOOP below, or the lookups miss the
// collected translations.
const char *const trContext = "Kvaro::Units::Groups";

// One voltage unit; the texts are translation sources of the Groups context.
class FixedVoltageUnit final : public VoltageUnit
{
public:
    // Only the pointers are stored; every caller below passes string literals, which live for the
    // whole process.
    FixedVoltageUnit(const char *id, const char *symbol, const char *name, const char *plural,
                     double multipler)
        : m_id(id)
        , m_symbol(symbol)
        , m_name(name)
        , m_plural(plural)
        , m_multipler(multipler)
    {}

    // Ids are ASCII keys, read as Latin-1 and never translated.
    QString id() const override { return QLatin1String(m_id); }
    QString symbol() const override { return QCoreApplication::translate(trContext, m_symbol); }
    QString displayFullName() const override
    {
        return QCoreApplication::translate(trContext, m_name);
    }
    QString fullPluralName() const override
    {
        return QCoreApplication::translate(trContext, m_plural);
    }
    double multipler() const override { return m_multipler; }

private:
    const char *m_id;
    const char *m_symbol; // UTF-8
    const char *m_name;
    const char *m_plural;
    double m_multipler;
};

} // namespace

QString Voltage::id() const
{
    return QStringLiteral("unitgroup_voltage");
}

QString Voltage::displayName() const
{
    // The context is spelled out so that the translation tools find the text.
    return QCoreApplication::translate("Kvaro::Units::Groups", "Voltage");
}

QList<const Unit *> Voltage::units() const
{
    // Base unit V first, as UnitGroup::units() requires.
    return {V(), mV(), uV(), kV()};
}

const VoltageUnit *Voltage::V()
{
    // Multipler 1: the volt is the base unit, so a value in V is already a base value.
    static const FixedVoltageUnit unit("voltage_V", QT_TRANSLATE_NOOP("Kvaro::Units::Groups", "V"),
                                       QT_TRANSLATE_NOOP("Kvaro::Units::Groups", "volt"),
                                       QT_TRANSLATE_NOOP("Kvaro::Units::Groups", "volts"), 1);
    return &unit;
}

const VoltageUnit *Voltage::mV()
{
    // Example: 250 mV × 0.001 = 0.25 V.
    static const FixedVoltageUnit unit(
        "voltage_mV", QT_TRANSLATE_NOOP("Kvaro::Units::Groups", "mV"),
        QT_TRANSLATE_NOOP("Kvaro::Units::Groups", "millivolt"),
        QT_TRANSLATE_NOOP("Kvaro::Units::Groups", "millivolts"), 0.001);
    return &unit;
}

const VoltageUnit *Voltage::uV()
{
    // Example: 500 µV × 0.000001 = 0.0005 V.
    static const FixedVoltageUnit unit(
        "voltage_uV", QT_TRANSLATE_NOOP("Kvaro::Units::Groups", "µV"),
        QT_TRANSLATE_NOOP("Kvaro::Units::Groups", "microvolt"),
        QT_TRANSLATE_NOOP("Kvaro::Units::Groups", "microvolts"), 0.000001);
    return &unit;
}

const VoltageUnit *Voltage::kV()
{
    // Example: 2 kV × 1000 = 2000 V.
    static const FixedVoltageUnit unit(
        "voltage_kV", QT_TRANSLATE_NOOP("Kvaro::Units::Groups", "kV"),
        QT_TRANSLATE_NOOP("Kvaro::Units::Groups", "kilovolt"),
        QT_TRANSLATE_NOOP("Kvaro::Units::Groups", "kilovolts"), 1000);
    return &unit;
}

} // namespace Units
} // namespace Kvaro
