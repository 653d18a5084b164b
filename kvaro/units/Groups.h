#pragma once

#include <QObject>

namespace Kvaro {
namespace Units {

class Voltage;

// The unit groups' accessors; the class is also the translation context of every unit text.
class Groups : public QObject
{
    Q_OBJECT

public:
    Groups() = delete;

    static const Voltage *voltage();
};

} // namespace Units
} // namespace Kvaro
