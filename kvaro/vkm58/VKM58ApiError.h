#pragma once

#include <QString>

namespace Kvaro {

// Texts of the module API's statuses in the user's language, by code; statuses of the crate API
// that the module API passes on get the crate API's texts.
class VKM58ApiError
{
public:
    VKM58ApiError() = delete;

    // The module API's own English text for a code the library does not know.
    static QString text(int status);
};

} // namespace Kvaro
