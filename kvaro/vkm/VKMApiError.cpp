#include "kvaro/vkm/VKMApiError.h"

#include "platform/vkmapi/vkmapi.h"

namespace Kvaro {

QString VKMApiError::text(int status)
{
    const char *s = VKM_GetErrorString(status);
    return s ? QString::fromLocal8Bit(s) : QString();
}

void VKMApiError::check(int status, Error &err)
{
    if (status != 0)
        check(status, text(status), err);
}

void VKMApiError::check(int status, const QString &text, Error &err)
{
    if (status != 0)
        err = Error(status, text, Error::Type::DeviceApi);
}

} // namespace Kvaro
