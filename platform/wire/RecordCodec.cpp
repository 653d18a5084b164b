/*
 * Converts the crate description, crate statistics and module statistics records to and from
 * payload bytes, one field at a time, through PayloadWriter and PayloadReader. Each read function
 * mirrors its write function: the same fields, in the same order, with the same widths, because
 * the payload carries no tags or lengths. Readers zero the whole record before filling it, so
 * padding and any field not on the wire come out as zero.
 */
#include "platform/wire/RecordCodec.h"

#include "platform/wire/PayloadReader.h"
#include "platform/wire/PayloadWriter.h"

#include <cstring>

namespace vkmwire {

void writeCrateDescr(PayloadWriter &w, const TVKM_CRATE_DESCR &d)
{
    // Each text takes its full array size on the wire, so the record's length does not depend on
    // what the texts hold.
    w.fixedText(d.serial, sizeof d.serial);
    w.fixedText(d.firmware_ver, sizeof d.firmware_ver);
    w.fixedText(d.board_rev, sizeof d.board_rev);
    w.fixedText(d.bootloader_ver, sizeof d.bootloader_ver);
    w.fixedText(d.fpga_ver, sizeof d.fpga_ver);
}

void readCrateDescr(PayloadReader &r, TVKM_CRATE_DESCR &d)
{
    std::memset(&d, 0, sizeof d);
    r.fixedText(d.serial, sizeof d.serial);
    r.fixedText(d.firmware_ver, sizeof d.firmware_ver);
    r.fixedText(d.board_rev, sizeof d.board_rev);
    r.fixedText(d.bootloader_ver, sizeof d.bootloader_ver);
    r.fixedText(d.fpga_ver, sizeof d.fpga_ver);
}

void writeCrateStat(PayloadWriter &w, const TVKM_CRATE_STATISTIC &s)
{
    w.u16(s.crate_type);
    // iface is a single byte between u16 fields, and no padding is written, so wire offsets follow
    // this field list, not the struct layout.
    w.u8(s.iface);
    w.u16(s.state);
    w.u16(s.slot_count);
    // The counts of module_id and config entries come from the array sizes, so both ends must use
    // the same record definition or every later field shifts.
    for (uint16_t id : s.module_id)
        w.u16(id);
    w.u32(s.start_mark_count);
    w.u32(s.second_mark_count);
    w.u16(s.start_mark_mode);
    w.u16(s.second_mark_mode);
    for (uint16_t c : s.config)
        w.u16(c);
    w.u16(s.open_channels);
    w.u32(s.uptime_s);
    w.u32(s.flags);
}

void readCrateStat(PayloadReader &r, TVKM_CRATE_STATISTIC &s)
{
    std::memset(&s, 0, sizeof s);
    s.crate_type = r.u16();
    s.iface = r.u8();
    s.state = r.u16();
    s.slot_count = r.u16();
    for (uint16_t &id : s.module_id)
        id = r.u16();
    s.start_mark_count = r.u32();
    s.second_mark_count = r.u32();
    s.start_mark_mode = r.u16();
    s.second_mark_mode = r.u16();
    for (uint16_t &c : s.config)
        c = r.u16();
    s.open_channels = r.u16();
    s.uptime_s = r.u32();
    s.flags = r.u32();
}

void writeModuleStat(PayloadWriter &w, const TVKM_MODULE_STATISTIC &s)
{
    w.u16(s.module_id);
    w.u16(s.slot);
    w.u32(s.flags);
    w.u64(s.words_to_module);
    w.u64(s.words_from_module);
    w.u64(s.words_dropped);
    w.u32(s.send_buf_size);
    w.u32(s.recv_buf_size);
    w.u32(s.recv_buf_fill);
    w.fixedText(s.name, sizeof s.name);
}

void readModuleStat(PayloadReader &r, TVKM_MODULE_STATISTIC &s)
{
    std::memset(&s, 0, sizeof s);
    s.module_id = r.u16();
    s.slot = r.u16();
    s.flags = r.u32();
    s.words_to_module = r.u64();
    s.words_from_module = r.u64();
    s.words_dropped = r.u64();
    s.send_buf_size = r.u32();
    s.recv_buf_size = r.u32();
    s.recv_buf_fill = r.u32();
    r.fixedText(s.name, sizeof s.name);
}

} // namespace vkmwire
