/*
 * Holds the table of request rules and the lookups over it. findRequestRule finds the rule for a
 * wire type, channelAllows tests a rule's channel against the connection's kind and held slot, and
 * replyStatus sends a reply that carries only a status. The expected order is: look up the rule,
 * check the payload's shape (fixed length, or the wellFormed check when fixedLength is -1), check
 * the channel, then run the handler. Several types share one handler; for example GetCrateDescr,
 * GetCrateStat and GetModuleStat all go to getCrateRecord.
 */
#include "platform/vkmd/RequestTable.h"

#include "platform/vkmd/ClientLink.h"
#include "platform/vkmd/RequestHandlers.h"
#include "platform/wire/PayloadWriter.h"

#include <iterator>

namespace vkmd {

using vkmwire::MsgType;
namespace h = handlers;

namespace {
// Crate queries name an interface (u8) and a crate serial (char[16]); a module's, a slot too.
constexpr int kCrateQuery = 1 + VKM_SERIAL_SIZE;

// Every request type this server knows. Hello is the handshake's (Connection::handleHello).
const RequestRule kRules[] = {
    {MsgType::GetServerVersion, 0, nullptr, RequestChannel::Any, h::getServerVersion},
    {MsgType::SetParam, -1, h::setParamShape, RequestChannel::Control, h::setParam},
    {MsgType::GetCrates, 0, nullptr, RequestChannel::Control, h::getCrates},
    {MsgType::GetCratesEx, 8, nullptr, RequestChannel::Control, h::getCratesEx},
    {MsgType::GetCrateInfo, 0, nullptr, RequestChannel::Crate, h::getCrateInfo},
    {MsgType::GetCrateDescr, kCrateQuery, nullptr, RequestChannel::Control, h::getCrateRecord},
    {MsgType::GetCrateStat, kCrateQuery, nullptr, RequestChannel::Control, h::getCrateRecord},
    {MsgType::GetModuleStat, kCrateQuery + 2, nullptr, RequestChannel::Control, h::getCrateRecord},
    {MsgType::GetCrateModules, 0, nullptr, RequestChannel::Crate, h::getCrateModules},
    {MsgType::CrateConfig, 7 * 2, nullptr, RequestChannel::Crate, h::crateConfig},
    {MsgType::MakeStartMark, 4, nullptr, RequestChannel::Crate, h::mark},
    {MsgType::StartSecondMark, 4, nullptr, RequestChannel::Crate, h::mark},
    {MsgType::StopSecondMark, 0, nullptr, RequestChannel::Crate, h::stopSecondMark},
    {MsgType::Send, -1, h::sendShape, RequestChannel::Module, h::send},
    {MsgType::Recv, -1, h::recvShape, RequestChannel::Module, h::recv},
    {MsgType::RecvReady, -1, h::recvReadyShape, RequestChannel::Module, h::recv},
    // Answered on every connection: on one that is not vkmd-ctl's, with a text saying so.
    {MsgType::Control, -1, h::controlShape, RequestChannel::Any, h::control},
};
} // namespace

const RequestRule *findRequestRule(uint16_t type)
{
    // A linear scan over the table. If a type were listed twice, the first entry would win.
    for (const RequestRule &r : kRules) {
        if (static_cast<uint16_t>(r.type) == type)
            return &r;
    }
    // A type with no entry here is unknown to this server, and the caller gets null.
    return nullptr;
}

bool channelAllows(RequestChannel channel, vkmwire::ConnKind kind, const SimSlot *slot)
{
    using vkmwire::ConnKind;
    switch (channel) {
    case RequestChannel::Any:
        return true;
    case RequestChannel::Control:
        return kind == ConnKind::Service || kind == ConnKind::Crate;
    case RequestChannel::Crate:
        return kind == ConnKind::Crate;
    case RequestChannel::Module:
        // Module requests also need a held slot. A module connection without one is refused as if
        // it were on the wrong channel.
        return kind == ConnKind::Module && slot;
    }
    // Reached only for a value outside the enum's four named cases.
    return false;
}

void replyStatus(ClientLink &client, uint16_t requestType, uint32_t id, int32_t status)
{
    // The reply's type is the request's type with kReplyBit set, and it echoes the request id so
    // the client can match it. For example, a GetCrates request gets a reply typed GetCrates |
    // kReplyBit.
    client.beginReply(uint16_t(requestType | vkmwire::kReplyBit), id, status);
    client.endReply();
}

} // namespace vkmd
