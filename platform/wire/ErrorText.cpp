/*
 * Translates a crate API status code into a fixed English sentence for the clients and the
 * server's log. Each case returns a string literal, so the pointer stays valid for the whole
 * program and needs no freeing; a code without a case gives "Unknown error".
 */
#include "platform/wire/ErrorText.h"

#include "platform/vkmapi/vkmapi.h"

namespace vkmwire {

// Texts are 7-bit ASCII so that any local 8-bit conversion of the caller is exact.
const char *errorText(int code)
{
    switch (code) {
    // Success has a text too, so any status can be printed without testing it first.
    case VKM_OK:
        return "Success";
    case VKM_ERR_INVALID_PARAM:
        return "Invalid parameter";
    case VKM_ERR_NOT_INITIALIZED:
        return "Connection record was not initialized by VKM_Init";
    case VKM_ERR_NOT_OPENED:
        return "Connection is not open";
    case VKM_ERR_ALREADY_OPENED:
        return "Connection is already open";
    case VKM_ERR_CONNECT:
        // The hint names the usual cause: no server listening at the address.
        return "Cannot connect to the crate server (is vkmd running?)";
    case VKM_ERR_CONNECT_TIMEOUT:
        return "Timed out connecting to the crate server";
    case VKM_ERR_CONNECTION_LOST:
        return "Connection to the crate server lost";
    case VKM_ERR_TIMEOUT:
        return "Crate server did not answer in time";
    case VKM_ERR_PROTOCOL:
        return "Invalid data from the crate server";
    case VKM_ERR_VERSION:
        return "Crate server protocol version is not supported";
    case VKM_ERR_CRATE_NOT_FOUND:
        return "Crate not found";
    case VKM_ERR_SLOT:
        return "Invalid slot number";
    case VKM_ERR_NO_MODULE:
        return "No module in this slot";
    case VKM_ERR_BUSY:
        return "Module channel is busy: another client holds it";
    case VKM_ERR_REFUSED:
        return "Crate server refuses new connections";
    case VKM_ERR_WRONG_CHANNEL:
        return "Operation is not available on this kind of connection";
    case VKM_ERR_UNKNOWN_PARAM:
        return "Unknown server parameter";
    case VKM_ERR_PARAM_VALUE:
        return "Server parameter value out of range";
    case VKM_ERR_NOT_SUPPORTED:
        return "Operation not supported by this crate server version";
    case VKM_ERR_CRATE_STATE:
        return "Crate is not ready";
    case VKM_ERR_NO_SYNC:
        return "Crate type has no synchronization marks";
    case VKM_ERR_MARK_MODE:
        return "Invalid synchronization mark mode";
    case VKM_ERR_CONFIG:
        return "Invalid crate configuration";
    // The status after the operator's drop command has closed a client's module channel.
    case VKM_ERR_CHANNEL_DROPPED:
        return "Module channel was closed by the crate server operator";
    case VKM_ERR_RESOURCES:
        return "Out of memory or system resources";
    case VKM_ERR_PERMISSION:
        // The refusal that vkmd-ctl prints when a change comes from another computer.
        return "Operation allowed only from the crate server's own computer";
    case VKM_ERR_SERVER:
        return "Internal crate server error";
    case VKM_ERR_SIZE:
        return "Record size too small";
    case VKM_ERR_SHUTDOWN:
        return "Crate server is shutting down";
    case VKM_ERR_NOT_ALLOWED:
        return "Crate server does not accept connections from this computer";
    // Any unlisted value ends here instead of producing an empty text.
    default:
        return "Unknown error";
    }
}

} // namespace vkmwire
