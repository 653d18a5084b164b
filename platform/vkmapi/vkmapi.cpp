/*
 * Implements the C crate API on top of VkmSession. The record functions check the record's magic
 * and their arguments, build a little-endian request payload with PayloadWriter and send it
 * through request(). The reply is decoded with PayloadReader into temporaries that reach the
 * caller only after the whole reply parsed. The record's handle owns the VkmSession from VKM_Open
 * until VKM_Close, or until a later open deletes it. Control requests may be reopened and resent;
 * word transfers use the module channel directly through moduleConn(). std::bad_alloc is turned
 * into VKM_ERR_RESOURCES so it never crosses the C boundary.
 */
#include "platform/vkmapi/vkmapi.h"

#include "platform/vkmapi/VkmConnection.h"
#include "platform/vkmapi/VkmSession.h"
#include "platform/wire/ErrorText.h"
#include "platform/wire/PayloadReader.h"
#include "platform/wire/PayloadWriter.h"
#include "platform/wire/RecordCodec.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

using vkmapi::VkmConnection;
using vkmapi::VkmSession;
using vkmwire::ConnKind;
using vkmwire::MsgType;
using vkmwire::PayloadReader;
using vkmwire::PayloadWriter;

namespace {

constexpr uint32_t kRecordMagic = 0x564B4D31; // "VKM1": the record went through VKM_Init

// The handle is null when the record is closed, else the VkmSession created by VKM_Open.
VkmSession *session(const TVKM *rec)
{
    return static_cast<VkmSession *>(rec->handle);
}

int checkRecord(const TVKM *rec)
{
    if (!rec)
        return VKM_ERR_INVALID_PARAM;
    // A wrong magic means VKM_Init never prepared this memory, so handle may hold anything and is
    // not read.
    if (rec->magic != kRecordMagic)
        return VKM_ERR_NOT_INITIALIZED;
    return 0;
}

// The open module channel of a record, or the reason there is none.
int moduleConn(TVKM *rec, std::shared_ptr<VkmConnection> &c)
{
    const int st = checkRecord(rec);
    if (st != 0)
        return st;
    VkmSession *s = session(rec);
    if (!s)
        return VKM_ERR_NOT_OPENED;
    // Word transfers need a module channel; a server or crate control connection is refused.
    if (s->kind() != ConnKind::Module)
        return VKM_ERR_WRONG_CHANNEL;
    c = s->connection();
    // Module channels are never reopened, so a broken one gives its reason, such as
    // VKM_ERR_CONNECTION_LOST, to the caller.
    return c->brokenStatus();
}

bool validSerial(const char *serial)
{
    if (!serial)
        return false;
    const size_t n = strnlen(serial, VKM_SERIAL_SIZE);
    // strnlen stops at VKM_SERIAL_SIZE, so a 16-byte buffer without a NUL gives n 16 and is
    // refused. A valid serial thus has at most 15 characters.
    if (n >= VKM_SERIAL_SIZE)
        return false;
    // Only printable ASCII without spaces is allowed. The empty string passes, so callers that
    // need a serial test serial[0] themselves.
    return std::all_of(serial, serial + n, [](char ch) { return ch > ' ' && ch < 127; });
}

// One request on the record's connection; a control connection the server closed is opened
// again, and the request sent again when that is safe (VkmSession).
int request(TVKM *rec, MsgType type, const std::vector<uint8_t> &params,
            std::vector<uint8_t> &reply)
{
    const int st = checkRecord(rec);
    if (st != 0)
        return st;
    VkmSession *s = session(rec);
    if (!s)
        return VKM_ERR_NOT_OPENED;
    try {
        // There are at most two attempts: the first may be retried once, and the second result is
        // returned whatever it is.
        for (int attempt = 0;; ++attempt) {
            std::shared_ptr<VkmConnection> c;
            // Here a control connection the server closed is replaced, so a retry runs on the new
            // one.
            const int cst = s->current(c, rec->tout_ms);
            if (cst != 0)
                return cst;
            const int r = c->request(type, params, reply, rec->tout_ms);
            // retryable() judges the failure on the connection c that was actually used, not on
            // whatever m_conn holds by now.
            if (attempt == 0 && r != 0 && s->retryable(type, r, *c))
                continue;
            return r;
        }
    } catch (const std::bad_alloc &) {
        return VKM_ERR_RESOURCES;
    }
}

int crateQueryParams(uint8_t iface, const char *serial, std::vector<uint8_t> &params)
{
    // Here the serial must be non-empty, unlike the record's serial, where empty selects a server
    // control connection.
    if (!validSerial(serial) || serial[0] == '\0' || iface > VKM_IFACE_ETHERNET)
        return VKM_ERR_INVALID_PARAM;
    PayloadWriter w(params);
    w.u8(iface);
    w.fixedText(serial, VKM_SERIAL_SIZE);
    return 0;
}

// Asks the server for one record about a crate or one of its slots and copies at most size bytes
// of it out: a caller built against an older, shorter layout gets the fields it knows.
template<typename Record>
int queryRecord(TVKM *rec, MsgType type, const std::vector<uint8_t> &params,
                void (*read)(PayloadReader &, Record &), Record *out, uint32_t size)
{
    std::vector<uint8_t> reply;
    const int st = request(rec, type, params, reply);
    if (st != 0)
        return st;
    PayloadReader r(reply.data(), reply.size());
    Record record;
    // The whole Record is decoded whatever size the caller gave; only the copy is cut.
    read(r, record);
    // If the reply is too short, r is not ok and out is left untouched.
    if (!r.ok())
        return VKM_ERR_PROTOCOL;
    // For example, size 200 with a 280-byte TVKM_CRATE_DESCR copies its first 200 bytes, while
    // size 1000 copies only 280.
    std::memcpy(out, &record, std::min<size_t>(size, sizeof record));
    return 0;
}

} // namespace

extern "C" {

int VKM_Init(TVKM *rec)
{
    if (!rec)
        return VKM_ERR_INVALID_PARAM;
    // Zeroing leaves serial empty and channel 0, so the default target is a server control
    // connection.
    std::memset(rec, 0, sizeof *rec);
    rec->addr = VKM_DEFAULT_ADDR;
    rec->port = VKM_DEFAULT_PORT;
    rec->tout_ms = VKM_DEFAULT_TOUT_MS;
    // The magic is set last; checkRecord accepts the record only with this value.
    rec->magic = kRecordMagic;
    return 0;
}

int VKM_Open(TVKM *rec)
{
    const int st = checkRecord(rec);
    if (st != 0)
        return st;
    if (VkmSession *old = session(rec)) {
        // A session that no longer counts as open is deleted here so the record can be opened
        // again. This covers one after VKM_Shutdown, a module channel that ended, or a control
        // connection broken in a way reopening cannot mend.
        if (old->brokenStatus() == 0)
            return VKM_ERR_ALREADY_OPENED;
        // A connection the server closed is replaced without a VKM_Close first.
        delete old;
        rec->handle = nullptr;
    }
    // Bad fields are refused before anything is allocated: an unterminated or non-printable
    // serial, channel above 16, iface above 2, or port 0.
    if (!validSerial(rec->serial) || rec->channel > VKM_SLOT_COUNT
        || rec->iface > VKM_IFACE_ETHERNET || rec->port == 0)
        return VKM_ERR_INVALID_PARAM;
    VkmConnection::Target t;
    t.addr = rec->addr;
    t.port = rec->port;
    t.iface = rec->iface;
    t.slot = rec->channel;
    t.serial = rec->serial;
    // A nonzero channel always selects a module channel, which is refused just below when there is
    // no serial.
    if (rec->serial[0] == '\0')
        t.kind = rec->channel == 0 ? ConnKind::Service : ConnKind::Module;
    else
        t.kind = rec->channel == 0 ? ConnKind::Crate : ConnKind::Module;
    if (t.kind == ConnKind::Module && rec->serial[0] == '\0')
        return VKM_ERR_INVALID_PARAM;
    std::unique_ptr<VkmSession> c;
    int result = VKM_ERR_RESOURCES;
    try {
        result = VkmSession::open(t, rec->tout_ms, c);
    } catch (const std::bad_alloc &) {
        result = VKM_ERR_RESOURCES;
    }
    if (result != 0)
        return result;
    // Ownership passes to the record; VKM_Close or a later VKM_Open deletes it.
    rec->handle = c.release();
    return 0;
}

int VKM_OpenSvcControl(TVKM *rec, uint32_t addr, uint16_t port)
{
    const int st = checkRecord(rec);
    if (st != 0)
        return st;
    // This is checked before the fields are overwritten, so an open record keeps the address and
    // port of its connection.
    if (session(rec) && session(rec)->brokenStatus() == 0)
        return VKM_ERR_ALREADY_OPENED;
    rec->addr = addr;
    rec->port = port;
    std::memset(rec->serial, 0, sizeof rec->serial);
    rec->channel = 0;
    rec->iface = VKM_IFACE_ANY;
    return VKM_Open(rec);
}

int VKM_OpenCrate(TVKM *rec, uint32_t addr, uint16_t port, uint8_t iface, const char *serial)
{
    const int st = checkRecord(rec);
    if (st != 0)
        return st;
    if (!validSerial(serial) || serial[0] == '\0' || iface > VKM_IFACE_ETHERNET)
        return VKM_ERR_INVALID_PARAM;
    if (session(rec) && session(rec)->brokenStatus() == 0)
        return VKM_ERR_ALREADY_OPENED;
    rec->addr = addr;
    rec->port = port;
    std::memset(rec->serial, 0, sizeof rec->serial);
    // After the memset, copying at most VKM_SERIAL_SIZE - 1 bytes leaves at least one trailing
    // NUL.
    std::strncpy(rec->serial, serial, VKM_SERIAL_SIZE - 1);
    rec->channel = 0;
    rec->iface = iface;
    return VKM_Open(rec);
}

int VKM_IsOpened(const TVKM *rec)
{
    const int st = checkRecord(rec);
    if (st != 0)
        return st;
    const VkmSession *s = session(rec);
    // brokenStatus() is 0 for a control connection the server closed, so this reports open until a
    // failure that reopening cannot mend.
    return (s && s->brokenStatus() == 0) ? 0 : VKM_ERR_NOT_OPENED;
}

int VKM_Close(TVKM *rec)
{
    const int st = checkRecord(rec);
    if (st != 0)
        return st;
    // Deleting a null handle does nothing, so closing a closed record returns 0.
    delete session(rec);
    rec->handle = nullptr;
    return 0;
}

int VKM_GetServerVersion(TVKM *rec, uint32_t *version)
{
    if (!version)
        return VKM_ERR_INVALID_PARAM;
    std::vector<uint8_t> reply;
    // Being a query, the request is resent on a new connection if the old one was cut off.
    const int st = request(rec, MsgType::GetServerVersion, {}, reply);
    if (st != 0)
        return st;
    PayloadReader r(reply.data(), reply.size());
    const uint32_t v = r.u32();
    if (!r.ok())
        return VKM_ERR_PROTOCOL;
    *version = v;
    return 0;
}

int VKM_SetServerParameter(TVKM *rec, uint32_t id, const void *value, uint32_t size)
{
    // Only size is limited here, to 1..64 bytes; id and the value's range are not checked before
    // sending.
    if (!value || size == 0 || size > 64)
        return VKM_ERR_INVALID_PARAM;
    std::vector<uint8_t> params;
    PayloadWriter w(params);
    w.u32(id);
    w.u32(size);
    // Parameter values are host-order integers of the caller; 4-byte values travel
    // little-endian like every other field.
    if (size == 4) {
        uint32_t v = 0;
        std::memcpy(&v, value, 4);
        w.u32(v);
    } else {
        w.bytes(value, size);
    }
    std::vector<uint8_t> reply;
    return request(rec, MsgType::SetParam, params, reply);
}

int VKM_GetCrates(TVKM *rec, char serials[VKM_MAX_CRATES][VKM_SERIAL_SIZE])
{
    if (!serials)
        return VKM_ERR_INVALID_PARAM;
    std::vector<uint8_t> reply;
    const int st = request(rec, MsgType::GetCrates, {}, reply);
    if (st != 0)
        return st;
    PayloadReader r(reply.data(), reply.size());
    const uint32_t n = r.u32();
    // A count above 16 would overrun tmp, so it is treated as a malformed reply.
    if (!r.ok() || n > VKM_MAX_CRATES)
        return VKM_ERR_PROTOCOL;
    // Zero-filled so that entries past n are empty strings, and serials is only written once the
    // whole reply parsed.
    char tmp[VKM_MAX_CRATES][VKM_SERIAL_SIZE] = {};
    for (uint32_t i = 0; i < n; ++i)
        r.fixedText(tmp[i], VKM_SERIAL_SIZE);
    if (!r.ok())
        return VKM_ERR_PROTOCOL;
    std::memcpy(serials, tmp, sizeof tmp);
    return 0;
}

int VKM_GetCratesEx(TVKM *rec, uint32_t max, uint32_t flags, uint32_t *found, uint32_t *returned,
                    char (*serials)[VKM_SERIAL_SIZE], TVKM_CRATE_INFO *infos)
{
    // flags other than 0 are refused before anything is sent.
    if (flags != 0 || (max > 0 && (!serials || !infos)))
        return VKM_ERR_INVALID_PARAM;
    std::vector<uint8_t> params;
    PayloadWriter w(params);
    w.u32(max);
    w.u32(flags);
    std::vector<uint8_t> reply;
    const int st = request(rec, MsgType::GetCratesEx, params, reply);
    if (st != 0)
        return st;
    PayloadReader r(reply.data(), reply.size());
    const uint32_t total = r.u32();
    const uint32_t n = r.u32();
    // The server may return neither more than asked nor more than it has: with max 4 and total 10,
    // n may be at most 4.
    if (!r.ok() || n > max || n > total)
        return VKM_ERR_PROTOCOL;
    // Converting to size_t before multiplying keeps n * VKM_SERIAL_SIZE from wrapping in 32 bits.
    std::vector<char> tmpSerials(size_t(n) * VKM_SERIAL_SIZE);
    std::vector<TVKM_CRATE_INFO> tmpInfos(n);
    for (uint32_t i = 0; i < n; ++i) {
        r.fixedText(tmpSerials.data() + size_t(i) * VKM_SERIAL_SIZE, VKM_SERIAL_SIZE);
        // Reset so the reserved bytes reach the caller as zero.
        tmpInfos[i] = TVKM_CRATE_INFO{};
        tmpInfos[i].crate_type = r.u8();
        tmpInfos[i].iface = r.u8();
    }
    if (!r.ok())
        return VKM_ERR_PROTOCOL;
    // With n 0 nothing is copied, so the null arrays allowed with max 0 are never touched.
    if (n > 0) {
        std::memcpy(serials, tmpSerials.data(), tmpSerials.size());
        std::memcpy(infos, tmpInfos.data(), tmpInfos.size() * sizeof(TVKM_CRATE_INFO));
    }
    // found gets the server's total even when fewer entries were returned.
    if (found)
        *found = total;
    if (returned)
        *returned = n;
    return 0;
}

int VKM_GetCrateInfo(TVKM *rec, TVKM_CRATE_INFO *info)
{
    if (!info)
        return VKM_ERR_INVALID_PARAM;
    std::vector<uint8_t> reply;
    const int st = request(rec, MsgType::GetCrateInfo, {}, reply);
    if (st != 0)
        return st;
    PayloadReader r(reply.data(), reply.size());
    TVKM_CRATE_INFO out{};
    out.crate_type = r.u8();
    out.iface = r.u8();
    if (!r.ok())
        return VKM_ERR_PROTOCOL;
    *info = out;
    return 0;
}

int VKM_GetCrateDescr(TVKM *rec, uint8_t iface, const char *serial, TVKM_CRATE_DESCR *descr,
                      uint32_t size)
{
    if (!descr)
        return VKM_ERR_INVALID_PARAM;
    // The argument checks run before request() looks at the record, so a size of 0 is reported
    // even for an unprepared record.
    if (size == 0)
        return VKM_ERR_SIZE;
    std::vector<uint8_t> params;
    const int st = crateQueryParams(iface, serial, params);
    if (st != 0)
        return st;
    return queryRecord(rec, MsgType::GetCrateDescr, params, vkmwire::readCrateDescr, descr, size);
}

int VKM_GetCrateStatistic(TVKM *rec, uint8_t iface, const char *serial, TVKM_CRATE_STATISTIC *stat,
                          uint32_t size)
{
    if (!stat)
        return VKM_ERR_INVALID_PARAM;
    if (size == 0)
        return VKM_ERR_SIZE;
    std::vector<uint8_t> params;
    const int st = crateQueryParams(iface, serial, params);
    if (st != 0)
        return st;
    return queryRecord(rec, MsgType::GetCrateStat, params, vkmwire::readCrateStat, stat, size);
}

int VKM_GetModuleStatistic(TVKM *rec, uint8_t iface, const char *serial, uint16_t slot,
                           TVKM_MODULE_STATISTIC *stat, uint32_t size)
{
    if (!stat)
        return VKM_ERR_INVALID_PARAM;
    if (size == 0)
        return VKM_ERR_SIZE;
    // An out-of-range slot gives VKM_ERR_SLOT rather than VKM_ERR_INVALID_PARAM.
    if (slot < 1 || slot > VKM_SLOT_COUNT)
        return VKM_ERR_SLOT;
    std::vector<uint8_t> params;
    const int st = crateQueryParams(iface, serial, params);
    if (st != 0)
        return st;
    PayloadWriter(params).u16(slot);
    return queryRecord(rec, MsgType::GetModuleStat, params, vkmwire::readModuleStat, stat, size);
}

int VKM_GetCrateModules(TVKM *rec, uint16_t ids[VKM_SLOT_COUNT])
{
    if (!ids)
        return VKM_ERR_INVALID_PARAM;
    std::vector<uint8_t> reply;
    const int st = request(rec, MsgType::GetCrateModules, {}, reply);
    if (st != 0)
        return st;
    PayloadReader r(reply.data(), reply.size());
    uint16_t tmp[VKM_SLOT_COUNT];
    for (uint16_t &id : tmp)
        id = r.u16();
    // ids is written only when all 16 values were read.
    if (!r.ok())
        return VKM_ERR_PROTOCOL;
    std::memcpy(ids, tmp, sizeof tmp);
    return 0;
}

int VKM_Config(TVKM *rec, const TVKM_CRATE_CONFIG *cfg)
{
    if (!cfg)
        return VKM_ERR_INVALID_PARAM;
    std::vector<uint8_t> params;
    PayloadWriter w(params);
    // Wire order is the four user values, the two dout modes, then dout_enable: seven 16-bit
    // fields, 14 bytes, like the record.
    for (uint16_t v : cfg->user)
        w.u16(v);
    for (uint16_t v : cfg->dout_mode)
        w.u16(v);
    w.u16(cfg->dout_enable);
    std::vector<uint8_t> reply;
    return request(rec, MsgType::CrateConfig, params, reply);
}

// If the connection drops without a notice, request() returns the error instead of repeating a
// mark request, so the caller cannot tell whether the mark was made.
static int markRequest(TVKM *rec, MsgType type, uint32_t mode)
{
    std::vector<uint8_t> params;
    PayloadWriter(params).u32(mode);
    std::vector<uint8_t> reply;
    return request(rec, type, params, reply);
}

int VKM_MakeStartMark(TVKM *rec, uint32_t mode)
{
    return markRequest(rec, MsgType::MakeStartMark, mode);
}

int VKM_StartSecondMark(TVKM *rec, uint32_t mode)
{
    return markRequest(rec, MsgType::StartSecondMark, mode);
}

int VKM_StopSecondMark(TVKM *rec)
{
    std::vector<uint8_t> reply;
    return request(rec, MsgType::StopSecondMark, {}, reply);
}

int VKM_Send(TVKM *rec, const uint32_t *words, uint32_t n, uint32_t tout_ms)
{
    std::shared_ptr<VkmConnection> c;
    const int st = moduleConn(rec, c);
    if (st != 0)
        return st;
    // The count comes back as an int, so n is limited to INT_MAX.
    if ((!words && n > 0) || n > uint32_t(INT_MAX))
        return VKM_ERR_INVALID_PARAM;
    try {
        // There is no retry: a module channel failure reaches the caller as it is.
        return c->sendWords(words, n, tout_ms);
    } catch (const std::bad_alloc &) {
        return VKM_ERR_RESOURCES;
    }
}

int VKM_Recv(TVKM *rec, uint32_t *words, uint32_t *marks, uint32_t n, uint32_t tout_ms)
{
    std::shared_ptr<VkmConnection> c;
    const int st = moduleConn(rec, c);
    if (st != 0)
        return st;
    if ((!words && n > 0) || n > uint32_t(INT_MAX))
        return VKM_ERR_INVALID_PARAM;
    try {
        return c->recvWords(words, marks, n, tout_ms);
    } catch (const std::bad_alloc &) {
        return VKM_ERR_RESOURCES;
    }
}

int VKM_RecvReady(TVKM *rec, uint32_t *words, uint32_t *marks, uint32_t n, uint32_t tout_ms,
                  uint32_t gather_ms)
{
    std::shared_ptr<VkmConnection> c;
    const int st = moduleConn(rec, c);
    if (st != 0)
        return st;
    // The bound is vkmwire::kMaxWordsPerFrame, tighter than the INT_MAX of VKM_Send and VKM_Recv.
    if ((!words && n > 0) || n > vkmwire::kMaxWordsPerFrame)
        return VKM_ERR_INVALID_PARAM;
    try {
        return c->recvReady(words, marks, n, tout_ms, gather_ms);
    } catch (const std::bad_alloc &) {
        return VKM_ERR_RESOURCES;
    }
}

int VKM_Shutdown(TVKM *rec)
{
    const int st = checkRecord(rec);
    if (st != 0)
        return st;
    // This only marks the session: the handle stays, and VKM_Close still deletes it. A closed
    // record gives 0.
    if (VkmSession *s = session(rec))
        s->shutdown();
    return 0;
}

const char *VKM_GetErrorString(int code)
{
    return vkmwire::errorText(code);
}

} // extern "C"
