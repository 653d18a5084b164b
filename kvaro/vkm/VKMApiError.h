#pragma once

#include "kvaro/core/Error.h"

#include <QString>

namespace Kvaro {

// The one place where a status of the crate API (or of a module API reached through a module
// object) becomes a library error: the status code passes unchanged, with the API's own text.
class VKMApiError
{
public:
    VKMApiError() = delete;

    // Text of a crate API status in the user's language (the API's own English text for a code
    // the library does not know).
    static QString text(int status);

    // Nothing for 0; otherwise err becomes (status, text, DeviceApi). err is assigned, not merged:
    // callers only pass a status on when no failure is recorded yet.
    static void check(int status, Error &err);
    static void check(int status, const QString &text, Error &err);
};

} // namespace Kvaro
