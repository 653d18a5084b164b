#pragma once

#include "platform/vkmd/SimSlot.h"
#include "platform/wire/WireFormat.h"

#include <cstdint>
#include <string>

namespace vkmd {

class ClientLink;
class ControlCommands;
class SimCrate;
class Simulation;

// What a request's handler may use of the connection it came on.
struct RequestScope
{
    ClientLink &client; // its replies
    Simulation &sim;
    ControlCommands &control;
    vkmwire::ConnKind kind;
    SimCrate *crate;   // crate and module connections
    SimSlot *slot;     // the module channel held, or null
    bool loopbackPeer; // the client is on this computer
    // A send's words over a throttled link: when the first arrives and how fast the rest follow.
    SimSlot::Trickle trickle;
};

// Which connections a request is for; on any other it is answered VKM_ERR_WRONG_CHANNEL.
enum class RequestChannel {
    Any,
    Control, // server or crate control
    Crate,   // crate control
    Module,  // a module channel that holds its slot
};

// How requests of one type are handled. Before the handler runs, the payload has the shape of
// the type (else the connection is closed as malformed) and the connection is of the right kind
// (else the request is answered VKM_ERR_WRONG_CHANNEL). The handler answers the request (now or
// later, for sends and receives); false: the client is hostile and its connection is closed
// (error says why).
//
// Thread rule: the server's loop thread (handlers run in it).
struct RequestRule
{
    vkmwire::MsgType type;
    // The payload's shape: its exact length (fixedLength >= 0), or a check of it.
    int fixedLength;
    bool (*wellFormed)(const uint8_t *payload, uint32_t length);
    RequestChannel channel;
    bool (*handle)(const RequestScope &scope, const vkmwire::FrameHeader &h, const uint8_t *payload,
                   std::string &error);
};

// The rule for a request type, or null for a type this server does not know.
const RequestRule *findRequestRule(uint16_t type);

// Whether a connection of this kind (holding slot or not) may make requests of the channel.
bool channelAllows(RequestChannel channel, vkmwire::ConnKind kind, const SimSlot *slot);

// A reply with nothing but a status.
void replyStatus(ClientLink &client, uint16_t requestType, uint32_t id, int32_t status);

} // namespace vkmd
