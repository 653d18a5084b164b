/*
 * Turns a status code from the module API into a message in the user's language. The table pairs
 * each module code with an English source string marked by QT_TRANSLATE_NOOP, so the translation
 * tools collect the strings while the table keeps the untranslated text. text() translates that
 * string at run time under the same context. Codes not in the table go first to the crate API's
 * texts when they fall in its range, and then to the module library's own string.
 */
#include "kvaro/vkm58/VKM58ApiError.h"

#include "kvaro/vkm/VKMApiError.h"
#include "platform/vkm58api/vkm58api.h"

#include <QCoreApplication>

namespace Kvaro {

namespace {

// One row of the lookup table: a module API status and its untranslated source text.
struct CodeText
{
    int code;
    const char *text;
};

// The context string here must match the one passed to QCoreApplication::translate in text(), or
// translated files are not found and the English text is shown.
const CodeText moduleApiTexts[] = {
    {VKM58_ERR_OPEN,
     QT_TRANSLATE_NOOP("Kvaro::VKM58ApiError", "Cannot open the module connection")},
    {VKM58_ERR_NOT_DONE, QT_TRANSLATE_NOOP("Kvaro::VKM58ApiError", "Operation is not done yet")},
    {VKM58_ERR_NOT_INITIALIZED,
     QT_TRANSLATE_NOOP("Kvaro::VKM58ApiError", "Module record is not initialized")},
    {VKM58_ERR_NOT_OPENED, QT_TRANSLATE_NOOP("Kvaro::VKM58ApiError", "Module is not opened")},
    {VKM58_ERR_ARITH_SRC,
     QT_TRANSLATE_NOOP("Kvaro::VKM58ApiError", "Invalid arithmetic generator source")},
    {VKM58_ERR_CHANNEL, QT_TRANSLATE_NOOP("Kvaro::VKM58ApiError", "Invalid DAC channel number")},
    {VKM58_ERR_RANGE, QT_TRANSLATE_NOOP("Kvaro::VKM58ApiError", "Invalid output range")},
    {VKM58_ERR_FREQ, QT_TRANSLATE_NOOP("Kvaro::VKM58ApiError", "Invalid generation frequency")},
    {VKM58_ERR_DATA_FORMAT, QT_TRANSLATE_NOOP("Kvaro::VKM58ApiError", "Invalid data format")},
    {VKM58_ERR_BUF_SIZE, QT_TRANSLATE_NOOP("Kvaro::VKM58ApiError", "Word buffer is too small")},
    {VKM58_ERR_SIGNAL_PARAMS,
     QT_TRANSLATE_NOOP("Kvaro::VKM58ApiError", "Invalid signal parameters")},
    {VKM58_ERR_IN_STREAM,
     QT_TRANSLATE_NOOP("Kvaro::VKM58ApiError", "Invalid input stream settings")},
    {VKM58_ERR_SYNC_START,
     QT_TRANSLATE_NOOP("Kvaro::VKM58ApiError", "Invalid synchronous start settings")},
    {VKM58_ERR_NO_ANSWER,
     QT_TRANSLATE_NOOP("Kvaro::VKM58ApiError", "Module did not answer in time")},
    {VKM58_ERR_PROTOCOL,
     QT_TRANSLATE_NOOP("Kvaro::VKM58ApiError", "Invalid answer from the module")},
    {VKM58_ERR_NOT_VKM58,
     QT_TRANSLATE_NOOP("Kvaro::VKM58ApiError", "The slot does not hold a VKM58 module")},
    {VKM58_ERR_PAGE_OVERFLOW,
     QT_TRANSLATE_NOOP("Kvaro::VKM58ApiError", "Cycle data does not fit into the module memory")},
    {VKM58_ERR_DATA_LAYOUT,
     QT_TRANSLATE_NOOP("Kvaro::VKM58ApiError", "Data does not match the enabled channels")},
    {VKM58_ERR_MODE,
     QT_TRANSLATE_NOOP("Kvaro::VKM58ApiError", "Operation is not possible in the current mode")},
    {VKM58_ERR_CORRECTION,
     QT_TRANSLATE_NOOP("Kvaro::VKM58ApiError", "Invalid output correction parameters")},
    {VKM58_ERR_INVALID_PARAM, QT_TRANSLATE_NOOP("Kvaro::VKM58ApiError", "Invalid parameter")},
    {VKM58_ERR_STOP_TIMEOUT,
     QT_TRANSLATE_NOOP("Kvaro::VKM58ApiError", "Module did not stop in time")},
    {VKM58_ERR_RUNNING, QT_TRANSLATE_NOOP("Kvaro::VKM58ApiError",
                                          "Operation is not possible while the module generates")},
};

} // namespace

// The search is linear and stops at the first row whose code matches.
QString VKM58ApiError::text(int status)
{
    // Own rows are checked before the crate range, so a code listed here wins even if it also lies
    // in -1000..-1099.
    for (const CodeText &t : moduleApiTexts) {
        if (t.code == status)
            return QCoreApplication::translate("Kvaro::VKM58ApiError", t.text);
    }
    // The module API passes the crate API's statuses on.
    if (status <= -1000 && status >= -1099)
        return VKMApiError::text(status);
    // Last resort for codes in neither set; a null pointer from the library gives an empty
    // QString.
    const char *s = VKM58_GetErrorString(status);
    // Decoded with the local 8-bit encoding and not translated.
    return s ? QString::fromLocal8Bit(s) : QString();
}

} // namespace Kvaro
