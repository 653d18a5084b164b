/*
 * Checks the voltage unit definitions against fixed expectations. A data-driven pair compares each
 * voltage accessor's id, symbol, full and plural names, multiplier, zero point and base unit with
 * one table row. The other slots check three things: units compare by identity, a Unit subclass
 * that overrides only the required members falls back to its full name for the short and plural
 * names, and the voltage group is one shared object listing its four units in the order V, mV, µV,
 * kV.
 */
#include "kvaro/units/Groups.h"
#include "kvaro/units/Voltage.h"
#include "kvaro/units/VoltageUnit.h"

#include <QtTest>

// Registers the pointer type with Qt's meta-type system so QTest data columns and QFETCH can carry
// a pointer to the unit base class.
Q_DECLARE_METATYPE(const Kvaro::Unit *)

using namespace Kvaro;

class tst_Units : public QObject
{
    Q_OBJECT

private slots:
    void voltageUnits_data();
    void voltageUnits();
    void identity();
    void defaultsFollowFullName();
    void voltageGroup();
};

void tst_Units::voltageUnits_data()
{
    QTest::addColumn<const Unit *>("unit");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("plural");
    // The column name must match the name later given to QFETCH, letter for letter.
    QTest::addColumn<double>("multipler");

    // Each row casts the accessor's result to const Unit *, because a value streamed into a data
    // row must have the column's exact type.
    QTest::newRow("V") << static_cast<const Unit *>(Units::Voltage::V()) << "voltage_V"
                       << "V"
                       << "volt"
                       << "volts" << 1.0;
    QTest::newRow("mV") << static_cast<const Unit *>(Units::Voltage::mV()) << "voltage_mV"
                        << "mV"
                        << "millivolt"
                        << "millivolts" << 0.001;
    // The symbol holds the micro sign, so it is built explicitly from UTF-8 bytes.
    QTest::newRow("uV") << static_cast<const Unit *>(Units::Voltage::uV()) << "voltage_uV"
                        << QString::fromUtf8("µV") << "microvolt"
                        << "microvolts" << 0.000001;
    QTest::newRow("kV") << static_cast<const Unit *>(Units::Voltage::kV()) << "voltage_kV"
                        << "kV"
                        << "kilovolt"
                        << "kilovolts" << 1000.0;
}

void tst_Units::voltageUnits()
{
    QFETCH(const Unit *, unit);
    QFETCH(QString, id);
    QFETCH(QString, symbol);
    QFETCH(QString, name);
    QFETCH(QString, plural);
    QFETCH(double, multipler);

    QCOMPARE(unit->id(), id);
    QCOMPARE(unit->symbol(), symbol);
    QCOMPARE(unit->displayFullName(), name);
    QCOMPARE(unit->fullPluralName(), plural);
    // QCOMPARE on doubles compares fuzzily, so 0.000001 and 1000.0 need not match bit for bit.
    QCOMPARE(unit->multipler(), multipler);
    QCOMPARE(unit->zeroPoint(), 0.0);
    // Every voltage unit, V included, must report the very V singleton as its base, compared by
    // pointer.
    QVERIFY(unit->baseUnit() == Units::Voltage::V());
}

void tst_Units::identity()
{
    // Units compare by identity: the unit reached through the group's list is the accessor's
    // singleton, and units of different scale differ.
    const QList<const Unit *> units = Units::Groups::voltage()->units();
    QVERIFY(!units.isEmpty());
    QVERIFY(*units.at(0) == *Units::Voltage::V());
    // contains compares pointers, so this proves the list holds the same object that mV() returns.
    QVERIFY(units.contains(Units::Voltage::mV()));
    QVERIFY(*Units::Voltage::V() != *Units::Voltage::mV());
    QVERIFY(!(*Units::Voltage::mV() == *Units::Voltage::uV()));
}

// A unit that overrides only what it must shows its full name everywhere.
class MinimalUnit : public Unit
{
public:
    QString id() const override { return QStringLiteral("test_minimal"); }
    QString symbol() const override { return QStringLiteral("m"); }
    QString displayFullName() const override { return QStringLiteral("minimal"); }
    // Any value works here, since none of the checks below reads the multiplier.
    double multipler() const override { return 2; }
    // Returning itself makes the unit its own base, the way V is in the voltage table.
    const Unit *baseUnit() const override { return this; }
};

void tst_Units::defaultsFollowFullName()
{
    const MinimalUnit unit;
    // displayName is not overridden, so its default must yield the full name.
    QCOMPARE(unit.displayName(), QStringLiteral("minimal"));
    // The default plural is the full name unchanged, with no ending added.
    QCOMPARE(unit.fullPluralName(), QStringLiteral("minimal"));
    QCOMPARE(unit.zeroPoint(), 0.0);
    // For V the short display name likewise equals the full name, not the symbol "V".
    QCOMPARE(Units::Voltage::V()->displayName(), QStringLiteral("volt"));
}

void tst_Units::voltageGroup()
{
    const Units::Voltage *group = Units::Groups::voltage();
    // Two calls give the same pointer, so the group is a single shared instance.
    QCOMPARE(group, Units::Groups::voltage());
    QCOMPARE(group->id(), QStringLiteral("unitgroup_voltage"));
    QCOMPARE(group->displayName(), QStringLiteral("Voltage"));
    const QList<const Unit *> expected{Units::Voltage::V(), Units::Voltage::mV(),
                                       Units::Voltage::uV(), Units::Voltage::kV()};
    // Comparing whole lists checks the order as well as the members.
    QCOMPARE(group->units(), expected);
}

QTEST_GUILESS_MAIN(tst_Units)
#include "tst_units.moc"
