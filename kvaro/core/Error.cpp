/*
 * Holds the shared success value, registers the metatype once and applies the merge rule in which
 * the first failure wins.
 */
#include "kvaro/core/Error.h"

namespace Kvaro {

const Error &Error::Success()
{
    static const Error success;
    return success;
}

void Error::registerType()
{
    // The static runs the registration once, however often this is called.
    static const int id = qRegisterMetaType<Kvaro::Error>("Kvaro::Error");
    Q_UNUSED(id)
}

void Error::update(const Error &other)
{
    if (other.isSuccess() || this == &other)
        return;
    if (isSuccess())
        *this = other;
}

} // namespace Kvaro
