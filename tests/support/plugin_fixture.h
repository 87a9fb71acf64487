// A fresh simulated board, an empty reference host and a plug-in whose arena
// and item variables are as right after the DLL was loaded.
#pragma once

#include <string>
#include <vector>

#include "plugin/chains.h"
#include "refhost.h"
#include "support/board_fixture.h"

// The plug-in as right after load and an empty reference host, on whatever
// board the fixture Base sets up; both are reset again after the case.
template <class Base>
class WithFreshPlugin : public Base {
protected:
    void SetUp() override {
        Base::SetUp();
        RefHostReset();
        PluginResetForTest();
    }
    void TearDown() override {
        RefHostReset();
        PluginResetForTest();
        Base::TearDown();
    }
    // The plug-in's debug trace on this board.
    const std::vector<std::string>& lines() { return this->board().debug_lines; }
};

class PluginTest : public WithFreshPlugin<BoardTest> {};

// The descriptor of registration i, through the host's info callback.
inline ITEM_INFO HostInfo(uint32_t i) {
    ITEM_INFO info{};
    EXPECT_TRUE(RefHostInfo(i, &info)) << "no registration " << i;
    return info;
}

// A host status record with every field set to a recognisable pattern.
inline ITEM_STATUS PatternStatus() {
    ITEM_STATUS s;
    s.Status = 0x5A5A5A5A;
    s.reserved1 = 0x11111111;
    s.value = 0x22222222;
    s.operation = 0;
    s.reserved4 = 0x44444444;
    s.reserved5 = 0x55555555;
    s.BufferSize = 0x66666666;
    s.Buffer = nullptr;
    return s;
}

namespace fixture_detail {
// One field of two records alike; names by their text (two copies of one
// literal need not share an address, as in the sanitizer build).
template <class V>
void ExpectSameField(int field, const V& a, const V& b) {
    EXPECT_EQ(a, b) << "field " << field;
}
inline void ExpectSameField(int field, const char* a, const char* b) {
    if (a && b) {
        EXPECT_STREQ(a, b) << "field " << field;
    } else {
        EXPECT_EQ(a, b) << "field " << field;
    }
}
// The fields of two records alike, in the order given (numbered from 0).
template <class T, class... Fields>
void ExpectSameFields(const T& a, const T& b, Fields T::*... fields) {
    int field = 0;
    (ExpectSameField(field++, a.*fields, b.*fields), ...);
}
}  // namespace fixture_detail

// Every field of two host records alike.
inline void ExpectSameRecord(const ITEM_STATUS& a, const ITEM_STATUS& b) {
    fixture_detail::ExpectSameFields(a, b, &ITEM_STATUS::Status, &ITEM_STATUS::reserved1, &ITEM_STATUS::value,
                                     &ITEM_STATUS::operation, &ITEM_STATUS::reserved4, &ITEM_STATUS::reserved5,
                                     &ITEM_STATUS::BufferSize, &ITEM_STATUS::Buffer);
}

// Every word of two descriptors alike, names by their text.
inline void ExpectSameInfo(const ITEM_INFO& a, const ITEM_INFO& b) {
    fixture_detail::ExpectSameFields(a, b, &ITEM_INFO::Id, &ITEM_INFO::Name, &ITEM_INFO::Flags, &ITEM_INFO::Value,
                                     &ITEM_INFO::Min, &ITEM_INFO::Step, &ITEM_INFO::Count, &ITEM_INFO::Options,
                                     &ITEM_INFO::Low, &ITEM_INFO::High);
}
