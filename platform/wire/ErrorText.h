#pragma once

namespace vkmwire {

// English ASCII text of a crate API status (VKM_ERR_*), shared by the client library
// (VKM_GetErrorString) and the server's log. Never nullptr.
const char *errorText(int code);

} // namespace vkmwire
