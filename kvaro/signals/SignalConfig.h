#pragma once

#include "kvaro/signals/AnalogSignalGenerator.h"
#include "kvaro/signals/DiscreteSignalGenerator.h"
#include "kvaro/signals/SignalGenerator.h"

#include <QJsonObject>
#include <QObject>
#include <QString>

#include <memory>

namespace Kvaro {

class SignalType;

// The parameters of one signal of a given kind. Built, copied (clone()), compared and stored as
// JSON by the application; the output engine fixes the real frequency and generation rate
// (setRealParams) before it creates generators. Used by one thread at a time.
//
// JSON form: "Class" (the kind's class name), "SignalType" (its type name), "PeriodicMode"
// (bool), then the kind's own keys. The real parameters are not stored.
class SignalConfig : public QObject
{
    Q_OBJECT

public:
    ~SignalConfig() override;
    SignalConfig &operator=(const SignalConfig &) = delete;

    const SignalType *type() const { return m_type; }
    // False asks a point-defined signal to play once and then hold its last value.
    bool periodicMode() const { return m_periodicMode; }
    void setPeriodicMode(bool periodic) { m_periodicMode = periodic; }
    // The frequency really generated, Hz; -1 when the signal has no frequency or it is not fixed.
    double realSignalFreq() const { return m_realSignalFreq; }
    // The generation (sample) rate, Hz; -1 until fixed.
    double realGenFreq() const { return m_realGenFreq; }

    virtual std::unique_ptr<SignalConfig> clone() const = 0;
    // The requested frequency, Hz; 0 or less means the signal has no frequency of its own.
    virtual double signalFreq() const = 0;
    // The fewest samples one period (or one repetition) may have.
    virtual int signalMinPoints() const = 0;
    // True when one period must hold a whole number of samples.
    virtual bool signalStrictPoints() const = 0;
    virtual void setRealParams(double realSignalFreq, double realGenFreq);

    std::unique_ptr<SignalGenerator> createGenerator() const;
    // Typed forms of createGenerator(): null when the kind is of the other class.
    std::unique_ptr<AnalogSignalGenerator> createAnalogGenerator() const;
    std::unique_ptr<DiscreteSignalGenerator> createDiscreteGenerator() const;

    // False for another kind; otherwise the kind's own comparison (the base fields take no part).
    bool isEqual(const SignalConfig &other) const;
    // Ignores (changes nothing) a JSON object of another kind. Malformed values read as defaults.
    void load(const QJsonObject &json);
    // Overwrites the keys it writes and leaves the other keys of json alone.
    void save(QJsonObject &json) const;

    static QString getClassName(const QJsonObject &json); // "Class", empty when absent
    static QString getTypeName(const QJsonObject &json);  // "SignalType", empty when absent

protected:
    explicit SignalConfig(const SignalType *type);
    // Copies the kind and the three base fields; a copy has no QObject parent or connections.
    SignalConfig(const SignalConfig &other);

    virtual void protLoad(const QJsonObject &json) = 0;
    virtual void protSave(QJsonObject &json) const = 0;
    // Called only with other of the same kind.
    virtual bool protIsEqual(const SignalConfig &other) const = 0;

private:
    const SignalType *m_type;
    bool m_periodicMode = true;
    double m_realSignalFreq = -1;
    double m_realGenFreq = -1;
};

} // namespace Kvaro
