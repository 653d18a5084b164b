/*
 * Turns crate API status codes into library errors with texts in the user's language. text() looks
 * a status up in a fixed table of known codes and translates the matched English source in the
 * VKMApiError context; a code missing from the table falls back to the API's own string. check()
 * stores the raw status code, never a remapped one, with that text as a DeviceApi error, while
 * zero leaves err as it was.
 */
#include "kvaro/vkm/VKMApiError.h"

#include "platform/vkmapi/vkmapi.h"

#include <QCoreApplication>

namespace Kvaro {

namespace {

// Pairs a crate API status with its untranslated source text.
struct CodeText
{
    int code;
    // Marked with QT_TRANSLATE_NOOP so the translation tools collect it; translated only when
    // looked up in text().
    const char *text;
};

// The crate API's statuses in the library's words, translated by code: the API's own texts are
// English whatever the user's language.
const CodeText crateApiTexts[] = {
    {VKM_ERR_INVALID_PARAM, QT_TRANSLATE_NOOP("Kvaro::VKMApiError", "Invalid parameter")},
    {VKM_ERR_NOT_INITIALIZED,
     QT_TRANSLATE_NOOP("Kvaro::VKMApiError", "Connection record was not initialized")},
    {VKM_ERR_NOT_OPENED, QT_TRANSLATE_NOOP("Kvaro::VKMApiError", "Connection is not open")},
    {VKM_ERR_ALREADY_OPENED, QT_TRANSLATE_NOOP("Kvaro::VKMApiError", "Connection is already open")},
    {VKM_ERR_CONNECT, QT_TRANSLATE_NOOP("Kvaro::VKMApiError",
                                        "Cannot connect to the crate server (is vkmd running?)")},
    {VKM_ERR_CONNECT_TIMEOUT,
     QT_TRANSLATE_NOOP("Kvaro::VKMApiError", "Timed out connecting to the crate server")},
    {VKM_ERR_CONNECTION_LOST,
     QT_TRANSLATE_NOOP("Kvaro::VKMApiError", "Connection to the crate server lost")},
    {VKM_ERR_TIMEOUT,
     QT_TRANSLATE_NOOP("Kvaro::VKMApiError", "Crate server did not answer in time")},
    {VKM_ERR_PROTOCOL,
     QT_TRANSLATE_NOOP("Kvaro::VKMApiError", "Invalid data from the crate server")},
    {VKM_ERR_VERSION,
     QT_TRANSLATE_NOOP("Kvaro::VKMApiError", "Crate server protocol version is not supported")},
    {VKM_ERR_CRATE_NOT_FOUND, QT_TRANSLATE_NOOP("Kvaro::VKMApiError", "Crate not found")},
    {VKM_ERR_SLOT, QT_TRANSLATE_NOOP("Kvaro::VKMApiError", "Invalid slot number")},
    {VKM_ERR_NO_MODULE, QT_TRANSLATE_NOOP("Kvaro::VKMApiError", "No module in this slot")},
    {VKM_ERR_BUSY,
     QT_TRANSLATE_NOOP("Kvaro::VKMApiError", "Module channel is busy: another client holds it")},
    {VKM_ERR_REFUSED,
     QT_TRANSLATE_NOOP("Kvaro::VKMApiError", "Crate server refuses new connections")},
    {VKM_ERR_WRONG_CHANNEL,
     QT_TRANSLATE_NOOP("Kvaro::VKMApiError",
                       "Operation is not available on this kind of connection")},
    {VKM_ERR_UNKNOWN_PARAM, QT_TRANSLATE_NOOP("Kvaro::VKMApiError", "Unknown server parameter")},
    {VKM_ERR_PARAM_VALUE,
     QT_TRANSLATE_NOOP("Kvaro::VKMApiError", "Server parameter value out of range")},
    {VKM_ERR_NOT_SUPPORTED,
     QT_TRANSLATE_NOOP("Kvaro::VKMApiError",
                       "Operation not supported by this crate server version")},
    {VKM_ERR_CRATE_STATE, QT_TRANSLATE_NOOP("Kvaro::VKMApiError", "Crate is not ready")},
    {VKM_ERR_NO_SYNC,
     QT_TRANSLATE_NOOP("Kvaro::VKMApiError", "Crate type has no synchronization marks")},
    {VKM_ERR_MARK_MODE,
     QT_TRANSLATE_NOOP("Kvaro::VKMApiError", "Invalid synchronization mark mode")},
    {VKM_ERR_CONFIG, QT_TRANSLATE_NOOP("Kvaro::VKMApiError", "Invalid crate configuration")},
    {VKM_ERR_CHANNEL_DROPPED,
     QT_TRANSLATE_NOOP("Kvaro::VKMApiError",
                       "Module channel was closed by the crate server operator")},
    {VKM_ERR_RESOURCES,
     QT_TRANSLATE_NOOP("Kvaro::VKMApiError", "Out of memory or system resources")},
    {VKM_ERR_PERMISSION,
     QT_TRANSLATE_NOOP("Kvaro::VKMApiError",
                       "Operation allowed only from the crate server's own computer")},
    {VKM_ERR_SERVER, QT_TRANSLATE_NOOP("Kvaro::VKMApiError", "Internal crate server error")},
    {VKM_ERR_SIZE, QT_TRANSLATE_NOOP("Kvaro::VKMApiError", "Record size too small")},
    {VKM_ERR_SHUTDOWN, QT_TRANSLATE_NOOP("Kvaro::VKMApiError", "Crate server is shutting down")},
    {VKM_ERR_NOT_ALLOWED,
     QT_TRANSLATE_NOOP("Kvaro::VKMApiError",
                       "Crate server does not accept connections from this computer")},
};

} // namespace

QString VKMApiError::text(int status)
{
    // Linear scan over a small table; only the first entry with a given code is ever used.
    for (const CodeText &t : crateApiTexts) {
        // The translate context below must match the QT_TRANSLATE_NOOP context of the table, or
        // the text stays in English.
        if (t.code == status)
            return QCoreApplication::translate("Kvaro::VKMApiError", t.text);
    }
    // A status this library does not know yet: the API's own words.
    const char *s = VKM_GetErrorString(status);
    // The API string is read as local 8-bit; a null pointer gives an empty text, so the error then
    // carries only the code.
    return s ? QString::fromLocal8Bit(s) : QString();
}

void VKMApiError::check(int status, Error &err)
{
    // Zero means success: err is not touched, so a failure recorded earlier stays as it was.
    if (status != 0)
        check(status, text(status), err);
}

// Lets a caller supply its own text for the status; the code still passes through unchanged, so
// callers can compare it with the API's constants.
void VKMApiError::check(int status, const QString &text, Error &err)
{
    // Any nonzero status, negative or positive, counts as a failure.
    if (status != 0)
        err = Error(status, text, Error::Type::DeviceApi);
}

} // namespace Kvaro
