// The fuzz targets' side of the item plug-in: the board variant and the host
// calls read from the input, each call checked with the catalogue's
// invariants (tests/support/catalogue.h).
#pragma once

#include "firmware/board_state.h"
#include "fuzz_support.h"
#include "tests/support/catalogue.h"

namespace fuzz {

// A board variant from one byte: bit 0 no graphics, 1 no efficient cores,
// 2 no ring overclocking, 3 turbo off; bits 4-7 the PMICs present.
inline sim::DefaultFirmwareConfig BoardVariant(uint8_t v) {
    sim::DefaultFirmwareConfig config;
    std::string names;
    const char* const variants[] = {"no-igd", "no-ecores", "no-ring-oc", "turbo-off"};
    for (int i = 0; i < 4; ++i)
        if (v & (1u << i)) names += std::string(names.empty() ? "" : ",") + variants[i];
    sim::ParseProcessorVariants(names, &config.processor);
    config.smbus.pmic_mask = uint8_t(v >> 4);
    return config;
}

// A fresh board of that variant with the plug-in loaded on it.
inline catalogue::Load LoadOn(const sim::DefaultFirmwareConfig& config) {
    sim::Board& b = FreshBoard();
    sim::InstallDefaultFirmware(b, config);
    return catalogue::LoadPlugin();
}

// One host call: the registration byte, a flags byte (bits 0-1 info, read,
// write; 2 no buffer; 3 Operation is a whole word, else bits 4-5 are it;
// 6 BufferSize a whole word without a buffer, or the buffer at an odd
// address; 7 the record's Status and reserved words follow), Value, then
// Operation, BufferSize (up to 600 bytes with a buffer), the contents (a
// length byte, up to 127 bytes) and the reserved words.
inline catalogue::Call DecodeCall(Input& in, uint32_t registrations) {
    catalogue::Call c;
    c.registration = registrations ? in.u8() % registrations : 0;
    const uint8_t flags = in.u8();
    c.kind = (flags & 3) == 0   ? catalogue::Kind::Info
             : (flags & 3) == 1 ? catalogue::Kind::Read
                                : catalogue::Kind::Write;
    c.null_buffer = (flags & 4) != 0;
    c.value = int32_t(in.u32());
    c.operation = (flags & 8) ? in.u32() : (flags >> 4) & 3;
    const uint16_t size = in.u16();
    if (c.null_buffer) {
        c.buffer_size = (flags & 0x40) ? in.u32() : size;
    } else {
        c.buffer_size = size % 601;
        c.buffer_offset = (flags & 0x40) ? 1 : 0;  // at an odd address
    }
    size_t n = 0;
    const uint8_t* bytes = in.take(in.u8() % 128, &n);
    c.contents.assign(bytes, bytes + n);
    if (flags & 0x80) {
        c.preset_status = int32_t(in.u32());
        for (uint32_t& r : c.reserved) r = in.u32();
    }
    return c;
}

// Makes the call and stops the run at the first broken invariant.
inline catalogue::Result CheckedCall(const catalogue::Call& c) {
    catalogue::Result r = catalogue::Invoke(c);
    if (!r.broken.empty()) {
        fprintf(stderr, "registration %u (kind %d, value 0x%08X, operation 0x%08X, BufferSize %u%s): %s\n",
                c.registration, int(c.kind), uint32_t(c.value), c.operation, c.buffer_size,
                c.null_buffer ? ", no buffer" : "", r.broken.c_str());
        abort();
    }
    return r;
}

inline void CheckLoad(const catalogue::Load& l) {
    if (!l.broken.empty()) {
        fprintf(stderr, "load: %s\n", l.broken.c_str());
        abort();
    }
    FUZZ_CHECK(!l.infos.empty());
}

}  // namespace fuzz
