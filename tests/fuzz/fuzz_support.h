// Shared pieces of the fuzz targets: a reader over the fuzzer's bytes, a fresh
// board and module per input, and checks that stop the run at the first
// broken invariant (a fuzzer needs a crash, not a message).
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "flashmod/module_state.h"
#include "platform/discoveries.h"
#include "sim/board.h"

namespace fuzz {

// Reads the input from the front; past its end every read answers 0, so a
// short input still drives a complete case.
class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    size_t left() const { return size_ - pos_; }
    bool empty() const { return pos_ >= size_; }
    uint8_t u8() { return pos_ < size_ ? data_[pos_++] : 0; }
    uint16_t u16() { return uint16_t(u8() | u8() << 8); }
    uint32_t u32() {
        uint32_t lo = u16();
        return lo | uint32_t(u16()) << 16;
    }
    // Up to n of the following bytes (fewer at the end); *got says how many.
    const uint8_t* take(size_t n, size_t* got) {
        const size_t k = n < left() ? n : left();
        const uint8_t* p = data_ + pos_;
        pos_ += k;
        *got = k;
        return p;
    }
    // What is left.
    const uint8_t* rest(size_t* got) { return take(left(), got); }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

[[noreturn]] inline void Fail(const char* file, int line, const char* what) {
    fprintf(stderr, "%s:%d: invariant broken: %s\n", file, line, what);
    abort();
}
#define FUZZ_CHECK(cond)                                      \
    do {                                                      \
        if (!(cond)) ::fuzz::Fail(__FILE__, __LINE__, #cond); \
    } while (0)

// A fresh default board, with nothing the platform library or the module
// found on the previous one.
inline sim::Board& FreshBoard() {
    sim::Board& b = sim::ResetBoard();
    b.logging = false;  // the access log only costs time here
    ResetPlatformDiscoveries();
    flashmod::flashmod_reset_for_test();
    return b;
}

// Copies bytes into simulated memory, cut to the region that holds phys.
inline void Poke(sim::Board& b, uint64_t phys, const uint8_t* bytes, size_t n) {
    sim::Region* r = b.FindRegion(phys, 1);
    if (!r) return;
    const uint64_t room = r->end() - phys;
    if (n > room) n = size_t(room);
    if (n) memcpy(b.Phys(phys, n), bytes, n);
}

inline bool MessageTerminated() { return memchr(ZUVO_message, 0, sizeof ZUVO_message) != nullptr; }

// Nothing mapped or allocated but what the module keeps for its lifetime
// (the capsule service's buffers and their discovery), and no release of a
// handle that was never given out.
inline bool OnlyKeptResources() {
    const flashmod::CapsuleServiceState& c = flashmod::g_module.capsule;
    const uint8_t* kept[] = {c.asfh.fadt.map.linear, c.asfh.dsdt_header.linear, c.asfh.dsdt.linear,
                             c.asfh.block.linear,    c.probe.map.linear,        c.load.map.linear,
                             c.chunk.map.linear,     c.verify.map.linear};
    for (const auto& entry : sim::board().mappings()) {
        bool found = false;
        for (const uint8_t* k : kept) found |= k && k == entry.second.linear;
        if (!found) return false;
    }
    const flashmod::PhysBuffer* owned[] = {&c.asfh.fadt, &c.probe, &c.load, &c.chunk, &c.verify};
    for (const auto& entry : sim::board().allocations()) {
        bool found = false;
        for (const flashmod::PhysBuffer* o : owned) found |= o->allocated && o->alloc_handle == entry.first;
        if (!found) return false;
    }
    return sim::board().bad_unmaps == 0 && sim::board().bad_frees == 0;
}

inline bool NothingLeft() {
    const sim::Board& b = sim::board();
    return b.mappings().empty() && b.allocations().empty() && b.bad_unmaps == 0 && b.bad_frees == 0;
}

}  // namespace fuzz
