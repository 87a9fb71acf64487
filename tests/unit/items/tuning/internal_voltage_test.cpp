// CPU internal voltage items: the 88-byte sub-item table read from a domain's
// V/F record, the write list applied to it, FIVR Flag3 cleared before every
// write, and the limited-bins target rule.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "items/tuning/internal_voltage.h"
#include "support/tuning_fixture.h"

namespace {

// A V/F data word of the processor: ratio, target counts, mode, 11-bit offset counts.
uint32_t VfWord(uint32_t ratio, uint32_t target_counts, uint32_t mode, uint32_t offset_bits) {
    // Fields are packed without masking: ratio in bits 0-7, target in 8-19, mode in 20 and offset
    // in 21-31. A ratio above 0xFF or a target above 0xFFF would spill into the next field, so
    // negative offsets must be passed already cut to 11 bits. A count is 1/1024 V: 1229 stands for
    // 1200 mV, and 0x7CD is -51 counts, or -50 mV.
    return ratio | target_counts << 8 | mode << 20 | offset_bits << 21;
}

// One row per voltage domain, with the numbers that differ between their tables. An index is the
// voltage in mV minus the domain's minimum, so a count of 1671 from 250 mV ends at 1920 mV.
struct DomainCase {
    uint32_t id;
    const char* name;
    uint8_t domain;
    int32_t offset_min, offset_count, target_value, target_min, target_count;
    // With a minimum of -999 mV this is -50 + 999 = 949. The system agent's minimum is 0, so the
    // same offset gives -50 itself, which wraps to 0xFFFFFFCE in the unsigned word.
    uint32_t offset_index_of_minus_50;  // -50 mV
};
// 0xFFFC19 is -999 in 24 bits. It is not sign-extended, so as an int32_t it is a large positive
// number, and the table word is expected to hold exactly that.
const DomainCase kDomains[] = {
    {0x030D0012, "Global Core SVID Voltage", 0, 0xFFFC19, 1999, 750, 250, 1671, 949},
    {0x030D0022, "CPU System Agent Voltage", 4, 0, 1000, 300, 700, 901, uint32_t(-50)},
    {0x030D0026, "CPU L2 Voltage", 5, 0xFFFC19, 1999, 750, 700, 1101, 949},
    {0x030D0028, "Cache SVID Voltage", 2, 0xFFFC19, 1999, 750, 250, 1671, 949},
};

class InternalVoltageTest : public TuningTest {
protected:
    // Reads the item into a buffer of size bytes (plus guard bytes).
    ITEM_STATUS ReadTable(uint32_t id, uint32_t size, std::vector<uint32_t>* words, bool null_buffer = false) {
        // The vector gets four words more than size / 4, all set to a pattern, so both an overrun
        // and a table that was not written show up. It belongs to the caller because the returned
        // status still points into it.
        words->assign(size / 4 + 4, 0xA5A5A5A5u);
        ITEM_STATUS s = PatternStatus();
        s.BufferSize = size;
        s.Buffer = null_buffer ? nullptr : words->data();
        return Read(id, s);
    }
    // Builds the status by hand and writes through the host index of the item. A size of 0 means
    // the full length of the list, so a BufferSize of zero cannot be requested here. The list is a
    // local copy: after the return the status fields can be checked, but Buffer must not be
    // followed.
    ITEM_STATUS WriteList(uint32_t id, std::vector<uint32_t> list, uint32_t size = 0, bool null_buffer = false) {
        ITEM_STATUS s = PatternStatus();
        s.operation = 0;  // not looked at
        s.BufferSize = size ? size : uint32_t(list.size() * 4);
        s.Buffer = null_buffer ? nullptr : list.data();
        int32_t i = RefHostFind(id);
        EXPECT_GE(i, 0);
        // An item that is not registered gives a negative index. It fails the expectation above
        // and must not reach the host, where the cast would turn it into a huge index.
        if (i >= 0) RefHostWrite(uint32_t(i), &s);
        return s;
    }
};

// Loads the same V/F word into every domain in turn, so the differences between the tables come
// from the limits alone. The descriptor, the 22 words, the traces and the mailbox request are all
// compared.
TEST_F(InternalVoltageTest, TheTableOfEachDomain) {
    Attach();
    for (const DomainCase& c : kDomains) {
        SCOPED_TRACE(c.name);
        // -50 mV offset, 1200 mV target, mode 1, ratio 0x2A.
        cpu().vf_word[c.domain] = VfWord(0x2A, 1229, 1, 0x7CD);
        ITEM_INFO info = Info(c.id);
        EXPECT_STREQ(info.Name, c.name);
        ExpectSameDescriptor(info, ItemDesc(c.id).Name(c.name).Flags(0x08000000).info());
        std::vector<uint32_t> w;
        ITEM_STATUS s = ReadTable(c.id, 88, &w);
        EXPECT_EQ(s.Status, ITEM_STATUS_OK);
        EXPECT_EQ(s.BufferSize, 88u);
        // Three groups of seven words, then the end key: 3 * 7 + 1 = 22 words, or 88 bytes. Each
        // group starts with its key (0 offset, 1 target, 2 mode) followed by the current index, so
        // the indexes sit in words 1, 8 and 15. For domain 0 the target index is 1200 - 250 = 950.
        const uint32_t expected[22] = {
            0,
            c.offset_index_of_minus_50,
            0x08000000,
            0,
            uint32_t(c.offset_min),
            1,
            uint32_t(c.offset_count),
            1,
            uint32_t(1200 - c.target_min),
            0x08000000,
            uint32_t(c.target_value),
            uint32_t(c.target_min),
            1,
            uint32_t(c.target_count),
            2,
            1,
            0x08000000,
            0,
            0,
            1,
            2,
            0xFFFFFFFF,
        };
        for (int k = 0; k < 22; ++k) EXPECT_EQ(w[k], expected[k]) << "word " << k;
        // The first guard word. It shows that the copy stops at 88 bytes.
        EXPECT_EQ(w[22], 0xA5A5A5A5u);
        EXPECT_TRUE(Traced("C_GROUP3_CPU_INTERNAL_VOLTAGE::GetItem case 0x" + Hex8(c.id) + "\r\n"));
        EXPECT_TRUE(Traced("CurrentVfItem.VfSettings.VoltageOffset  = 0xFFFFFFCE\r\n"));
        // The command is in the low byte of the interface word and the domain in the byte above
        // it, so domain 4 is read with 0x410.
        EXPECT_EQ(cpu().RequestsFor(0x10).back().iface, 0x10u | uint32_t(c.domain) << 8);
    }
}

// A larger buffer is accepted and BufferSize is lowered to the 88 bytes used. One byte too few, or
// a null buffer, gives the too-small status, leaves BufferSize as it was and copies nothing, not
// even a part of the table.
TEST_F(InternalVoltageTest, BufferSizes) {
    Attach();
    struct Case {
        const char* what;
        uint32_t size;
        bool null_buffer;
        int32_t status;
        uint32_t size_after;
        size_t words_copied;
    };
    const Case cases[] = {
        {"exactly 88", 88, false, ITEM_STATUS_OK, 88, 22},
        {"larger", 100, false, ITEM_STATUS_OK, 88, 22},
        {"0x40", 0x40, false, ITEM_STATUS_BUFFER_TOO_SMALL, 0x40, 0},
        {"87", 87, false, ITEM_STATUS_BUFFER_TOO_SMALL, 87, 0},
        {"null buffer", 88, true, ITEM_STATUS_BUFFER_TOO_SMALL, 88, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint32_t> w;
        ITEM_STATUS s = ReadTable(0x030D0012, c.size, &w, c.null_buffer);
        EXPECT_EQ(s.Status, c.status);
        EXPECT_EQ(s.BufferSize, c.size_after);
        for (size_t k = 0; k < w.size(); ++k) {
            // This works because no word of the table equals the fill pattern.
            if (k < c.words_copied)
                EXPECT_NE(w[k], 0xA5A5A5A5u) << k;
            else
                EXPECT_EQ(w[k], 0xA5A5A5A5u) << k;
        }
    }
}

// Covers the edges of the conversion from counts to indexes, with mV rounded to the nearest: 257
// counts are 250.98 mV, so 251 and index 1. A target of 0 counts and a target at the base both
// read as index 0. Offset bits 0x400 are -1000 mV, below the minimum of -999, and are reported
// like no offset, at index 999; 0x401 is -999 mV and gives index 0.
TEST_F(InternalVoltageTest, IndexEncodings) {
    Attach();
    struct Case {
        uint8_t domain;
        uint32_t id;
        uint32_t target_counts, offset_bits;
        uint32_t offset_index, target_index;
    };
    const Case cases[] = {
        {0, 0x030D0012, 0, 0, 999, 0},           // no offset, no target
        {0, 0x030D0012, 256, 0x400, 999, 0},     // 250 mV target: at the base
        {0, 0x030D0012, 257, 0x3FF, 1998, 1},    // 251 mV, +999 mV
        {4, 0x030D0022, 717, 0x14, 20, 0},       // 700 mV: at the base; +20 mV
        {4, 0x030D0022, 1024, 0, 0, 300},        // 1000 mV
        {5, 0x030D0026, 1229, 0x7FF, 998, 500},  // -1 mV, 1200 mV
        {2, 0x030D0028, 0, 0x401, 0, 0},         // -999 mV
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.id << " " << c.target_counts << " " << c.offset_bits);
        cpu().vf_word[c.domain] = VfWord(0, c.target_counts, 0, c.offset_bits);
        std::vector<uint32_t> w;
        ASSERT_EQ(ReadTable(c.id, 88, &w).Status, ITEM_STATUS_OK);
        EXPECT_EQ(w[1], c.offset_index);
        EXPECT_EQ(w[8], c.target_index);
        EXPECT_EQ(w[15], 0u);
    }
}

// The V/F read completes with code 5. The status fails, the code appears in the trace, and both
// the buffer and BufferSize stay as the caller set them.
TEST_F(InternalVoltageTest, AReadFailureLeavesTheBufferAlone) {
    Attach();
    cpu().completion_for[0x10] = 0x05;
    std::vector<uint32_t> w;
    ITEM_STATUS s = ReadTable(0x030D0028, 88, &w);
    EXPECT_EQ(s.Status, ITEM_STATUS_FAILED);
    EXPECT_EQ(s.BufferSize, 88u);
    EXPECT_EQ(w[0], 0xA5A5A5A5u);
    EXPECT_TRUE(Traced("C_GROUP3_CPU_INTERNAL_VOLTAGE::GetInternalVoltage error!!! error code:0x5 \r\n"));
}

constexpr uint32_t kEnd = 0xFFFFFFFF;

// One write: the board variant to build, the item with its domain, the key and value pairs to
// send, and the domain's V/F word before and after.
struct WriteCase {
    const char* what;
    const char* variants;
    uint32_t id;
    uint8_t domain;
    std::vector<uint32_t> list;
    uint32_t before, after;  // V/F words
};

// A key missing from the list keeps the field that was read from the processor, and an empty list
// still runs the whole sequence. In the first case offset index 1019 is +20 mV, or 20 counts, and
// target index 500 is 250 + 500 = 750 mV, or 768 counts. Target index 0 sends 0 counts, not the
// 250 mV base. With limited bins a final mode of 0 forces the target to 0, whether the mode came
// from the list or from the processor.
TEST_F(InternalVoltageTest, WriteLists) {
    const uint32_t before = VfWord(0x2A, 1229, 1, 0x7CD);  // -50 mV, 1200 mV, mode 1
    const WriteCase cases[] = {
        {"all three", "", 0x030D0012, 0, {0, 999 + 20, 1, 500, 2, 1, kEnd, 0}, before, VfWord(0x2A, 768, 1, 20)},
        {"offset index 0 is -999 mV", "", 0x030D0028, 2, {0, 0, kEnd}, before, VfWord(0x2A, 1229, 1, 0x401)},
        {"target index 0", "", 0x030D0012, 0, {1, 0, kEnd}, before, VfWord(0x2A, 0, 1, 0x7CD)},
        {"system agent offset", "", 0x030D0022, 4, {0, 30, 1, 1, kEnd}, before, VfWord(0x2A, 718, 1, 31)},
        {"unknown keys ignored", "", 0x030D0026, 5, {7, 1, 3, 3, kEnd}, before, before},
        {"empty list", "", 0x030D0012, 0, {kEnd}, before, before},
        {"empty list, limited bins, mode 0",
         "limited-bins",
         0x030D0012,
         0,
         {kEnd},
         VfWord(0x2A, 1229, 0, 0x7CD),
         VfWord(0x2A, 0, 0, 0x7CD)},
        {"limited bins, mode 0 sends no target",
         "limited-bins",
         0x030D0028,
         2,
         {1, 100, 2, 0, kEnd},
         before,
         VfWord(0x2A, 0, 0, 0x7CD)},
        {"limited bins, mode 1 keeps it",
         "limited-bins",
         0x030D0028,
         2,
         {1, 100, 2, 1, kEnd},
         before,
         VfWord(0x2A, 358, 1, 0x7CD)},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.what);
        UseBoard(c.variants);
        Attach();
        cpu().vf_word[c.domain] = c.before;
        // Drops whatever was requested up to here, so that the count of four below covers the
        // write alone.
        cpu().requests.clear();
        ITEM_STATUS s = WriteList(c.id, c.list);
        EXPECT_EQ(s.Status, ITEM_STATUS_OK);
        EXPECT_EQ(cpu().vf_word[c.domain], c.after);
        // Flag3 cleared, Flag2 kept, then the V/F read and write.
        EXPECT_EQ(cpu().fivr_word, 0x4u);
        // Must stop the test when it fails, because the lines below index the four requests
        // directly.
        ASSERT_EQ(cpu().requests.size(), 4u);
        // FIVR read, FIVR write, V/F read, V/F write. The V/F write needs the word read just
        // before it to keep the ratio and the fields the list leaves out.
        const uint32_t commands[] = {0x14, 0x15, 0x10, 0x11};
        for (int k = 0; k < 4; ++k) EXPECT_EQ(cpu().requests[k].iface & 0xFF, commands[k]) << k;
        EXPECT_EQ(cpu().requests[1].data, 0x4u);
        EXPECT_EQ(cpu().requests[3].iface, 0x11u | uint32_t(c.domain) << 8);
        EXPECT_TRUE(Traced("C_GROUP3_CPU_INTERNAL_VOLTAGE::SetItem case 0x" + Hex8(c.id) + "\r\n"));
    }
}

// The two strings differ in the spaces before the second colon, depending on the key, and are
// compared exactly. Index 999 prints as 0x3E7.
TEST_F(InternalVoltageTest, ListTraces) {
    Attach();
    WriteList(0x030D0012, {0, 999, kEnd});
    EXPECT_TRUE(Traced("*ptr  : 0x0, *(ptr + 1)  : 0x3E7\r\n"));
    WriteList(0x030D0022, {2, 1, kEnd});
    EXPECT_TRUE(Traced("*ptr  : 0x2, *(ptr + 1) : 0x1\r\n"));
}

// The list is read only inside BufferSize: without its end there, or without
// a buffer, nothing is written.
TEST_F(InternalVoltageTest, ListsThatDoNotEndInTheBufferWriteNothing) {
    struct Case {
        const char* what;
        std::vector<uint32_t> list;
        uint32_t size;
        bool null_buffer;
        int32_t status;
    };
    // Several failing lists begin with a complete pair, yet no request at all may be sent for
    // them, so the end key has to be found before anything is applied. The end key needs just its
    // own four bytes inside BufferSize, which is why the last case succeeds.
    const Case cases[] = {
        {"null buffer", {kEnd}, 4, true, ITEM_STATUS_FAILED},
        {"no end key", {0, 999, 1, 5}, 16, false, ITEM_STATUS_FAILED},
        {"end key past BufferSize", {0, 999, kEnd, 0}, 8, false, ITEM_STATUS_FAILED},
        {"half an entry", {0, 999, 1}, 12, false, ITEM_STATUS_FAILED},
        {"a key alone in four bytes", {1, kEnd}, 4, false, ITEM_STATUS_FAILED},
        {"size 0", {kEnd}, 0xFFFFFFFF /* replaced below */, false, ITEM_STATUS_FAILED},
        {"end key without its value word", {0, 999, kEnd}, 12, false, ITEM_STATUS_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UseBoard("");
        Attach();
        cpu().requests.clear();
        uint32_t before = cpu().vf_word[0];
        ITEM_STATUS s = PatternStatus();
        std::vector<uint32_t> list = c.list;
        // 0xFFFFFFFF is a marker in the case table for a BufferSize of zero.
        s.BufferSize = c.size == 0xFFFFFFFF ? 0 : c.size;
        s.Buffer = c.null_buffer ? nullptr : list.data();
        RefHostWrite(uint32_t(RefHostFind(0x030D0012)), &s);
        EXPECT_EQ(s.Status, c.status);
        if (c.status == ITEM_STATUS_FAILED) {
            EXPECT_TRUE(cpu().requests.empty());
            EXPECT_EQ(cpu().vf_word[0], before);
        } else {
            EXPECT_EQ(cpu().RequestsFor(0x11).size(), 1u);
        }
    }
}

// A FIVR failure is traced but does not stop the voltage write, while a V/F failure fails the
// item. Flag3 is not restored when the V/F step fails later, so the FIVR word stays at 0x4.
TEST_F(InternalVoltageTest, FailuresOfTheWrite) {
    struct Case {
        const char* what;
        uint8_t command;
        int32_t status;
        const char* line;
        size_t fivr_writes;
        uint32_t fivr_after;  // the processor's FIVR word (Flag2 and Flag3 set before)
    };
    const Case cases[] = {
        // A configuration that could not be read is not written back.
        {"FIVR read", 0x14, ITEM_STATUS_OK, "GetFivrConfig error!!! error code:0x9 \r\n", 0, 0xCu},
        {"FIVR write", 0x15, ITEM_STATUS_OK, "SetFivrConfig error!!! error code:0x9 \r\n", 1, 0x4u},
        {"V/F read", 0x10, ITEM_STATUS_FAILED,
         "C_GROUP3_CPU_INTERNAL_VOLTAGE::GetInternalVoltage error!!! error code:0x9 \r\n", 1, 0x4u},
        {"V/F write", 0x11, ITEM_STATUS_FAILED,
         "C_GROUP3_CPU_INTERNAL_VOLTAGE::SetInternalVoltage error!!! error code:0x9 \r\n", 1, 0x4u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs the error code of the one before to be gone: with 0x14 still failing,
        // the second case would see no 0x15 request.
        UseBoard("");
        Attach();
        // Flag2 and Flag3 are bits 2 and 3. Clearing Flag3 turns 0xC into 0x4; an untouched 0xC
        // means no FIVR write arrived. The simulated processor takes the word even when the write
        // completes with an error.
        cpu().fivr_word = 0xC;
        cpu().requests.clear();
        cpu().completion_for[c.command] = 0x09;
        EXPECT_EQ(WriteList(0x030D0012, {2, 1, kEnd}).Status, c.status);
        EXPECT_TRUE(Traced(c.line));
        EXPECT_EQ(cpu().RequestsFor(0x15).size(), c.fivr_writes);
        EXPECT_EQ(cpu().fivr_word, c.fivr_after);
    }
}

// Without efficient cores the L2 item is still constructed and carries the internal flag, but the
// host does not get it. It is therefore reached through its global pointer, and the other three
// domains stay registered.
TEST_F(InternalVoltageTest, L2VoltageIsInternalWithoutEfficientCores) {
    UseBoard("no-ecores");
    Attach();
    EXPECT_FALSE(Registered(0x030D0026));
    EXPECT_TRUE(Traced("register internal item 030D0026\r\n"));
    ASSERT_NE(L2Voltage, nullptr);
    ITEM_INFO info;
    L2Voltage->GetInfo(&info);
    EXPECT_EQ(info.Flags, 0x08000000u | ITEM_FLAG_INTERNAL);
    EXPECT_TRUE(Registered(0x030D0012));
    EXPECT_TRUE(Registered(0x030D0022));
    EXPECT_TRUE(Registered(0x030D0028));
}

}  // namespace
