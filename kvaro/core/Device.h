#pragma once

#include <QObject>
#include <QString>

namespace Kvaro {

// Placeholder of the device base until the device framework lands: the log only needs devStr().
class Device : public QObject
{
    Q_OBJECT

public:
    explicit Device(QObject *parent = nullptr)
        : QObject(parent)
    {}

    virtual QString devStr() const { return QString(); }
};

} // namespace Kvaro
