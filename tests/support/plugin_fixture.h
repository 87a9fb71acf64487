// A fresh simulated board, an empty reference host and a plug-in whose arena
// and item variables are as right after the DLL was loaded.
#pragma once

#include <string>
#include <vector>

#include "plugin/chains.h"
#include "refhost.h"
#include "support/board_fixture.h"

class PluginTest : public BoardTest {
protected:
    void SetUp() override {
        BoardTest::SetUp();
        RefHostReset();
        PluginResetForTest();
    }
    void TearDown() override {
        RefHostReset();
        PluginResetForTest();
    }
    const std::vector<std::string>& lines() { return board().debug_lines; }
};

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

// Every field of two host records alike.
inline void ExpectSameRecord(const ITEM_STATUS& a, const ITEM_STATUS& b) {
    EXPECT_EQ(a.Status, b.Status);
    EXPECT_EQ(a.reserved1, b.reserved1);
    EXPECT_EQ(a.value, b.value);
    EXPECT_EQ(a.operation, b.operation);
    EXPECT_EQ(a.reserved4, b.reserved4);
    EXPECT_EQ(a.reserved5, b.reserved5);
    EXPECT_EQ(a.BufferSize, b.BufferSize);
    EXPECT_EQ(a.Buffer, b.Buffer);
}

// Every word of two descriptors alike; names by their text (two copies of one
// literal need not share an address, as in the sanitizer build).
inline void ExpectSameInfo(const ITEM_INFO& a, const ITEM_INFO& b) {
    EXPECT_EQ(a.Id, b.Id);
    if (a.Name && b.Name) {
        EXPECT_STREQ(a.Name, b.Name);
    } else {
        EXPECT_EQ(a.Name, b.Name);
    }
    EXPECT_EQ(a.Flags, b.Flags);
    EXPECT_EQ(a.Value, b.Value);
    EXPECT_EQ(a.Min, b.Min);
    EXPECT_EQ(a.Step, b.Step);
    EXPECT_EQ(a.Count, b.Count);
    EXPECT_EQ(a.Options, b.Options);
    EXPECT_EQ(a.Low, b.Low);
    EXPECT_EQ(a.High, b.High);
}
