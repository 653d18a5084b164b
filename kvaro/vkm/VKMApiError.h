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

    // Text of the crate API for a status, converted from the local 8-bit code page.
    static QString text(int status);

    // Nothing for 0; otherwise err becomes (status, text, DeviceApi). err is assigned, not merged:
    // callers only pass a status on when no failure is recorded yet.
    static void check(int status, Error &err);
    static void check(int status, const QString &text, Error &err);
};

} // namespace Kvaro
