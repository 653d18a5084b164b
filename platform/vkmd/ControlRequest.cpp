// vkmd-ctl's commands (RequestHandlers.h).

#include "platform/vkmapi/vkmapi.h"
#include "platform/vkmd/ClientLink.h"
#include "platform/vkmd/ControlCommands.h"
#include "platform/vkmd/RequestHandlers.h"
#include "platform/wire/PayloadReader.h"
#include "platform/wire/PayloadWriter.h"

#include <vector>

namespace vkmd::handlers {

using vkmwire::FrameHeader;
using vkmwire::PayloadReader;
using vkmwire::PayloadWriter;

namespace {
// Upper bound on the length of each single argument text.
constexpr uint32_t kMaxControlArgSize = 4096;

// Reads a u32 count and then that many texts. A count above kMaxControlArgs stops the reads at
// once, and bytes left over after the last text also make ok false.
std::vector<std::string> arguments(const uint8_t *payload, uint32_t length, bool &ok)
{
    PayloadReader r(payload, length);
    const uint32_t argc = r.u32();
    std::vector<std::string> args;
    ok = argc <= vkmwire::kMaxControlArgs;
    for (uint32_t i = 0; ok && i < argc; ++i)
        args.push_back(r.text(kMaxControlArgSize));
    ok = ok && r.atEnd();
    return args;
}
} // namespace

// Runs the same parse only to learn whether the payload is well formed; the arguments are thrown
// away.
bool controlShape(const uint8_t *payload, uint32_t length)
{
    bool ok = false;
    arguments(payload, length, ok);
    return ok;
}

bool control(const RequestScope &s, const FrameHeader &h, const uint8_t *payload, std::string &)
{
    bool ok = false;
    const std::vector<std::string> args = arguments(payload, h.length, ok);
    int status = VKM_ERR_WRONG_CHANNEL;
    std::string text = "not a vkmd-ctl connection";
    // Only an admin connection reaches run. Any other kind keeps VKM_ERR_WRONG_CHANNEL and the
    // fixed text.
    if (s.kind == vkmwire::ConnKind::Admin)
        status = s.control.run(args, s.loopbackPeer, text);
    // Cut to kMaxTextSize so the reply text stays within the wire limit.
    if (text.size() > vkmwire::kMaxTextSize)
        text.resize(vkmwire::kMaxTextSize);
    // The reply type is the request type with kReplyBit set, under the same requestId, with run's
    // code as its status; the handler always returns true.
    PayloadWriter(s.client.beginReply(h.type | vkmwire::kReplyBit, h.requestId, status)).text(text);
    s.client.endReply();
    return true;
}

} // namespace vkmd::handlers
