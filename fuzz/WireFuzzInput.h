#pragma once

// One input of the wire fuzz target, shared with the test that replays its corpus: the bytes a
// peer could send, cut into the pieces a socket might deliver and read as a server or client
// reads them. Whatever the bytes, nothing is read outside them, nothing loops, and a record that
// reads back is written to the same bytes it was read from.

#include "platform/wire/FrameDecoder.h"
#include "platform/wire/PayloadReader.h"
#include "platform/wire/PayloadWriter.h"
#include "platform/wire/RecordCodec.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace wirefuzz {

// A record read from payload, written again, must give the bytes it was read from.
template<typename Record>
void checkRecord(const uint8_t *payload, size_t size,
                 void (*read)(vkmwire::PayloadReader &, Record &),
                 void (*write)(vkmwire::PayloadWriter &, const Record &))
{
    vkmwire::PayloadReader r(payload, size);
    Record rec;
    std::memset(&rec, 0xA5, sizeof rec); // every field must be written by the reader
    read(r, rec);
    if (!r.ok())
        return;
    const size_t used = size - r.remaining();
    std::vector<uint8_t> again;
    vkmwire::PayloadWriter w(again);
    write(w, rec);
    // Texts are cut at their first NUL: what follows it does not travel back.
    if (again.size() != used)
        std::abort();
    Record twice;
    vkmwire::PayloadReader r2(again.data(), again.size());
    read(r2, twice);
    if (!r2.atEnd())
        std::abort();
    std::vector<uint8_t> third;
    vkmwire::PayloadWriter w3(third);
    write(w3, twice);
    if (third != again)
        std::abort();
}

inline void readPayload(const vkmwire::FrameHeader &h, const uint8_t *payload)
{
    const size_t n = h.length;
    checkRecord<TVKM_CRATE_DESCR>(payload, n, vkmwire::readCrateDescr, vkmwire::writeCrateDescr);
    checkRecord<TVKM_CRATE_STATISTIC>(payload, n, vkmwire::readCrateStat, vkmwire::writeCrateStat);
    checkRecord<TVKM_MODULE_STATISTIC>(payload, n, vkmwire::readModuleStat,
                                       vkmwire::writeModuleStat);
    // As a send or receive reply (count, then words) and as a control request (texts).
    vkmwire::PayloadReader words(payload, n);
    const uint32_t count = words.u32();
    std::vector<uint32_t> out(std::min<uint32_t>(count, vkmwire::kMaxWordsPerFrame));
    words.words(out.data(), out.size());
    vkmwire::PayloadReader texts(payload, n);
    const uint32_t argc = std::min<uint32_t>(texts.u32(), vkmwire::kMaxControlArgs);
    for (uint32_t i = 0; i < argc && texts.ok(); ++i)
        texts.text(4096);
}

// data[0] chooses the size of the pieces the rest arrives in.
inline void feed(const uint8_t *data, size_t size)
{
    if (size == 0)
        return;
    const size_t piece = 1 + size_t(data[0]) * 37;
    ++data;
    --size;
    vkmwire::FrameDecoder decoder;
    size_t pos = 0;
    while (pos < size) {
        const size_t n = std::min(piece, size - pos);
        std::memcpy(decoder.prepare(n), data + pos, n);
        decoder.commit(n);
        pos += n;
        for (;;) {
            vkmwire::FrameHeader h;
            const uint8_t *payload = nullptr;
            std::string error;
            const auto res = decoder.next(h, payload, error);
            if (res == vkmwire::FrameDecoder::Result::Malformed) {
                if (error.empty() || decoder.missing() != 0)
                    std::abort();
                return; // the connection would be closed
            }
            if (res == vkmwire::FrameDecoder::Result::NeedMore)
                break;
            if (h.magic != vkmwire::kMagic || h.length > vkmwire::kMaxPayload)
                std::abort();
            readPayload(h, payload);
        }
        decoder.shrink(64 * 1024);
    }
}

} // namespace wirefuzz
