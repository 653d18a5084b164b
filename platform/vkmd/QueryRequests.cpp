// Questions about the server and its crates, and the server parameters: RequestHandlers.h.

#include "platform/vkmapi/vkmapi.h"
#include "platform/vkmd/ClientLink.h"
#include "platform/vkmd/RequestHandlers.h"
#include "platform/vkmd/SimCrate.h"
#include "platform/vkmd/SimSlot.h"
#include "platform/vkmd/Simulation.h"
#include "platform/wire/PayloadReader.h"
#include "platform/wire/PayloadWriter.h"
#include "platform/wire/RecordCodec.h"

#include <algorithm>
#include <cstring>

namespace vkmd::handlers {

using vkmwire::FrameHeader;
using vkmwire::MsgType;
using vkmwire::PayloadReader;
using vkmwire::PayloadWriter;

namespace {
PayloadWriter reply(const RequestScope &s, const FrameHeader &h)
{
    // Each reply echoes the request's type with kReplyBit set, and its request id; the caller
    // writes fields through the writer and then must call endReply().
    return PayloadWriter(s.client.beginReply(h.type | vkmwire::kReplyBit, h.requestId, 0));
}
} // namespace

bool setParamShape(const uint8_t *payload, uint32_t length)
{
    PayloadReader r(payload, length);
    r.u32();
    const uint32_t size = r.u32();
    // The value is at most 64 bytes, and the payload must end right after them.
    return size <= 64 && r.raw(size) && r.atEnd();
}

bool getServerVersion(const RequestScope &s, const FrameHeader &h, const uint8_t *, std::string &)
{
    reply(s, h).u32(s.sim.version());
    s.client.endReply();
    return true;
}

bool setParam(const RequestScope &s, const FrameHeader &h, const uint8_t *payload, std::string &)
{
    PayloadReader r(payload, h.length);
    const uint32_t paramId = r.u32();
    const uint32_t size = r.u32();
    // The parameter's bytes go to the simulation, and only the status it returns is sent back.
    replyStatus(s.client, h.type, h.requestId, s.sim.setParam(paramId, r.raw(size), size));
    return true;
}

bool getCrates(const RequestScope &s, const FrameHeader &h, const uint8_t *, std::string &)
{
    const auto &crates = s.sim.crates();
    // The plain list holds at most VKM_MAX_CRATES serials; any further crates are left out.
    const size_t n = std::min<size_t>(crates.size(), VKM_MAX_CRATES);
    PayloadWriter w = reply(s, h);
    w.u32(uint32_t(n));
    for (size_t i = 0; i < n; ++i)
        w.fixedText(crates[i]->serial().c_str(), VKM_SERIAL_SIZE);
    s.client.endReply();
    return true;
}

bool getCratesEx(const RequestScope &s, const FrameHeader &h, const uint8_t *payload, std::string &)
{
    PayloadReader r(payload, h.length);
    const uint32_t max = r.u32();
    const uint32_t flags = r.u32();
    int status = 0;
    // Without extended queries, or with any flag bit set, the reply carries only a status and no
    // list.
    if (!s.sim.hasExtendedQueries())
        status = VKM_ERR_NOT_SUPPORTED;
    else if (flags != 0)
        status = VKM_ERR_INVALID_PARAM;
    if (status != 0) {
        replyStatus(s.client, h.type, h.requestId, status);
        return true;
    }
    const auto &crates = s.sim.crates();
    const size_t n = std::min<size_t>(crates.size(), max);
    PayloadWriter w = reply(s, h);
    // The total crate count comes before the count actually listed, so a client whose max was too
    // small can see how many it missed.
    w.u32(uint32_t(crates.size()));
    w.u32(uint32_t(n));
    for (size_t i = 0; i < n; ++i) {
        w.fixedText(crates[i]->serial().c_str(), VKM_SERIAL_SIZE);
        w.u8(uint8_t(crates[i]->config().type));
        w.u8(crates[i]->config().iface);
    }
    s.client.endReply();
    return true;
}

bool getCrateInfo(const RequestScope &s, const FrameHeader &h, const uint8_t *, std::string &)
{
    PayloadWriter w = reply(s, h);
    // Type and interface are one byte each, taken from the crate's configuration.
    w.u8(uint8_t(s.crate->config().type));
    w.u8(s.crate->config().iface);
    s.client.endReply();
    return true;
}

bool getCrateRecord(const RequestScope &s, const FrameHeader &h, const uint8_t *payload,
                    std::string &)
{
    PayloadReader r(payload, h.length);
    const uint8_t iface = r.u8();
    char serial[VKM_SERIAL_SIZE];
    r.fixedText(serial, sizeof serial);
    // One handler serves three requests chosen by type: GetModuleStat carries a slot number after
    // the serial, GetCrateDescr returns the description, and any other type returns the crate
    // statistic.
    const bool moduleStat = h.type == static_cast<uint16_t>(MsgType::GetModuleStat);
    const uint16_t slotNo = moduleStat ? r.u16() : 0;
    SimCrate *crate = s.sim.crate(serial, iface);
    int status = 0;
    if (!s.sim.hasExtendedQueries())
        status = VKM_ERR_NOT_SUPPORTED;
    else if (!crate)
        status = VKM_ERR_CRATE_NOT_FOUND;
    else if (moduleStat && (slotNo < 1 || slotNo > crate->slotCount()))
        status = VKM_ERR_SLOT;
    if (status != 0) {
        replyStatus(s.client, h.type, h.requestId, status);
        return true;
    }
    PayloadWriter w = reply(s, h);
    if (h.type == static_cast<uint16_t>(MsgType::GetCrateDescr)) {
        TVKM_CRATE_DESCR d;
        crate->fillDescr(d);
        vkmwire::writeCrateDescr(w, d);
    } else if (!moduleStat) {
        TVKM_CRATE_STATISTIC st;
        crate->fillStatistic(st);
        vkmwire::writeCrateStat(w, st);
    } else {
        TVKM_MODULE_STATISTIC st;
        // A slot with nothing in it is reported as a zeroed record marked VKM_MODULE_ID_EMPTY,
        // carrying the slot number asked for.
        std::memset(&st, 0, sizeof st);
        st.module_id = VKM_MODULE_ID_EMPTY;
        st.slot = slotNo;
        if (const SimSlot *slot = crate->slot(slotNo))
            slot->fillStatistic(st);
        vkmwire::writeModuleStat(w, st);
    }
    s.client.endReply();
    return true;
}

bool getCrateModules(const RequestScope &s, const FrameHeader &h, const uint8_t *, std::string &)
{
    uint16_t ids[VKM_SLOT_COUNT];
    // All VKM_SLOT_COUNT ids are sent in the order moduleIds() fills them, with no count before
    // them.
    s.crate->moduleIds(ids);
    PayloadWriter w = reply(s, h);
    for (uint16_t v : ids)
        w.u16(v);
    s.client.endReply();
    return true;
}

} // namespace vkmd::handlers
