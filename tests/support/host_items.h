// For end-to-end tests of the real tunerplug32.dll: its items as the
// reference host holds them, found by Id and read and written through the
// callbacks each registered, from the record the test's host hands over.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "refhost.h"

// The host's index of item id. An id the plug-in did not register fails the
// test and answers an index past the host's list, so that a call made with it
// fails as well instead of reaching another item.
inline uint32_t HostIndex(uint32_t id) {
    int32_t i = RefHostFind(id);
    EXPECT_GE(i, 0) << std::hex << id << " not registered";
    return uint32_t(i);
}

// A record as a host fills it: zero but for the value, the operation and the
// buffer.
inline ITEM_STATUS HostRecord(int32_t value = 0, uint32_t operation = 0, void* buffer = nullptr, uint32_t size = 0) {
    ITEM_STATUS s = {};
    s.value = value;
    s.operation = operation;
    s.Buffer = buffer;
    s.BufferSize = size;
    return s;
}

// A record of 0x5A bytes: a field the plug-in does not fill shows.
inline ITEM_STATUS PatternRecord() {
    ITEM_STATUS s;
    std::memset(&s, 0x5A, sizeof s);
    return s;
}

// What the plug-in answers a host's read of id, given the record `s`.
inline ITEM_STATUS HostRead(uint32_t id, ITEM_STATUS s = HostRecord()) {
    EXPECT_TRUE(RefHostRead(HostIndex(id), &s));
    return s;
}

// What the plug-in answers a host's write of id, given the record `s`.
inline ITEM_STATUS HostWrite(uint32_t id, ITEM_STATUS s) {
    EXPECT_TRUE(RefHostWrite(HostIndex(id), &s));
    return s;
}
