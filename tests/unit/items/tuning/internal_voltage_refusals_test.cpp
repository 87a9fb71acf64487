// The tuning items against hostile host values and a failing mailbox or
// window: an index the descriptor does not offer, values at the ends of the
// 32-bit range, write lists at odd addresses, mailbox reads and writes that
// time out or answer a completion code, the graphics window unmapped, and AP
// data of 0xFF bytes. Each case says what the item answers and what the
// processor, the window and the settings variable hold afterwards.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

#include "items/tuning/internal_voltage.h"
#include "platform/hw.h"
#include "support/tuning_fixture.h"

namespace {

constexpr uint32_t kGraphics = 0x03010060, kCache = 0x030600FD, kAvx = 0x03060F0A;
constexpr uint32_t kPerfSelect = 0x030600F0, kEffSelect = 0x030600F5;
constexpr uint32_t kPerfRatio = 0x03060013, kEffRatio = 0x03060015;
constexpr PRYM_PHYS kGraphicsLimit = 0xFEDC5994u;

// Mailbox commands that change the processor.
bool ChangesTheProcessor(const sim::Processor::Request& r) {
    uint8_t command = uint8_t(r.iface);
    return command == 0x11 || command == 0x15 || (command == 0x1A && r.data != 0);
}

// What the processor, the graphics window and the settings variable hold.
struct Held {
    std::map<uint32_t, uint64_t> msrs;
    std::vector<uint32_t> vf;
    uint32_t fivr, avx;
    uint8_t graphics_limit;
    std::vector<uint8_t> settings;
    bool operator==(const Held& o) const {
        return msrs == o.msrs && vf == o.vf && fivr == o.fivr && avx == o.avx && graphics_limit == o.graphics_limit &&
               settings == o.settings;
    }
};

class TuningRefusalTest : public TuningTest {
protected:
    Held Now() {
        Held h;
        h.msrs = board().msrs;
        h.vf.assign(cpu().vf_word, cpu().vf_word + sim::kOcDomains);
        h.fivr = cpu().fivr_word;
        h.avx = cpu().avx_word;
        h.graphics_limit = 0;
        ReadPhysByte(kGraphicsLimit, &h.graphics_limit);
        for (uint32_t at = 0; at < 0x40; ++at) h.settings.push_back(VariableByte(kSettings, at));
        return h;
    }
    size_t ChangingRequests() {
        size_t n = 0;
        for (const sim::Processor::Request& r : cpu().requests) n += ChangesTheProcessor(r);
        return n;
    }
    // A write list of (key, value) pairs and the end key, at byte offset
    // `at` of a buffer (odd offsets included).
    ITEM_STATUS WriteList(uint32_t id, const std::vector<uint32_t>& words, size_t at = 0) {
        list_bytes_.assign(at + words.size() * 4 + 8, 0xEE);
        std::memcpy(list_bytes_.data() + at, words.data(), words.size() * 4);
        ITEM_STATUS s = PatternStatus();
        s.Buffer = list_bytes_.data() + at;
        s.BufferSize = uint32_t(words.size() * 4);
        int32_t i = RefHostFind(id);
        EXPECT_GE(i, 0);
        if (i >= 0) RefHostWrite(uint32_t(i), &s);
        return s;
    }
    // A write through the host with the slot selected first (ratio items).
    ITEM_STATUS WriteCase(uint32_t id, int32_t value, uint32_t operation) {
        if (id == kPerfRatio) Write(kPerfSelect, 0, 0);
        if (id == kEffRatio) Write(kEffSelect, 0, 0);
        return Write(id, value, operation);
    }

private:
    std::vector<uint8_t> list_bytes_;
};

// ---- an index outside 0..Count-1, and the ends of the 32-bit range ----

struct IndexCase {
    const char* what;
    uint32_t id;
    int32_t value;
    uint32_t operation;
};

TEST_F(TuningRefusalTest, IndicesOutsideTheRangeAreRefusedAndChangeNothing) {
    // Counts on the default processor: graphics 60, cache 53, AVX 31,
    // performance ratio 35 (from 36), efficient ratio 63 (from 8).
    const IndexCase cases[] = {
        {"graphics at Count", kGraphics, 60, ITEM_OP_APPLY | ITEM_OP_STORE},
        {"graphics -1", kGraphics, -1, ITEM_OP_APPLY | ITEM_OP_STORE},
        {"graphics INT32_MAX", kGraphics, INT32_MAX, ITEM_OP_APPLY | ITEM_OP_STORE},
        {"graphics INT32_MIN", kGraphics, INT32_MIN, ITEM_OP_APPLY},
        {"cache at Count", kCache, 53, ITEM_OP_APPLY},
        {"cache -1", kCache, -1, ITEM_OP_APPLY},
        {"cache INT32_MAX", kCache, INT32_MAX, ITEM_OP_APPLY},
        {"AVX offset at Count", kAvx, 31, ITEM_OP_APPLY},
        {"performance ratio at Count, apply", kPerfRatio, 35, ITEM_OP_APPLY},
        {"performance ratio at Count, store", kPerfRatio, 35, ITEM_OP_STORE},
        {"performance ratio -1", kPerfRatio, -1, ITEM_OP_APPLY},
        {"performance ratio INT32_MAX", kPerfRatio, INT32_MAX, ITEM_OP_APPLY},
        {"efficient ratio at Count", kEffRatio, 63, ITEM_OP_APPLY},
        {"efficient ratio INT32_MAX, store", kEffRatio, INT32_MAX, ITEM_OP_STORE},
    };
    for (const IndexCase& c : cases) {
        SCOPED_TRACE(c.what);
        UseBoard("");
        Attach();
        Held before = Now();
        size_t changing = ChangingRequests();
        EXPECT_EQ(WriteCase(c.id, c.value, c.operation).Status, ITEM_STATUS_FAILED);
        EXPECT_TRUE(Now() == before);
        EXPECT_EQ(ChangingRequests(), changing);
        // Nothing was staged: programming every slot afterwards changes no slot.
        for (const uint8_t& staged : CoreRatioState.PerfRatioApply) EXPECT_EQ(staged, 0);
        for (const uint8_t& staged : CoreRatioState.PerfRatioStore) EXPECT_EQ(staged, 0);
        for (const uint8_t& staged : CoreRatioState.EffRatioApply) EXPECT_EQ(staged, 0);
        for (const uint8_t& staged : CoreRatioState.EffRatioStore) EXPECT_EQ(staged, 0);
    }
}

// The indices at the ends of the range still go through.
TEST_F(TuningRefusalTest, TheEndsOfTheRangeAreTaken) {
    const IndexCase cases[] = {
        {"graphics 0", kGraphics, 0, ITEM_OP_APPLY},
        {"graphics 59", kGraphics, 59, ITEM_OP_APPLY},
        {"cache 52", kCache, 52, ITEM_OP_APPLY},
        {"AVX offset 30", kAvx, 30, ITEM_OP_APPLY},
        {"performance ratio 34", kPerfRatio, 34, ITEM_OP_APPLY},
        {"efficient ratio 62", kEffRatio, 62, ITEM_OP_STORE},
    };
    for (const IndexCase& c : cases) {
        SCOPED_TRACE(c.what);
        UseBoard("");
        Attach();
        EXPECT_EQ(WriteCase(c.id, c.value, c.operation).Status, ITEM_STATUS_OK);
    }
    EXPECT_EQ(CoreRatioState.EffRatioStore[0], 62 + 8);
}

struct ListCase {
    const char* what;
    uint32_t key;
    uint32_t value;
};

TEST_F(TuningRefusalTest, InternalVoltageIndicesOutsideTheirSubItemAreRefusedBeforeAnyRequest) {
    struct Item {
        uint32_t id;
        uint32_t offset_count, target_count;
    };
    const Item items[] = {
        {0x030D0012, 1999, 1671}, {0x030D0022, 1000, 901}, {0x030D0026, 1999, 1101}, {0x030D0028, 1999, 1671}};
    const ListCase lists[] = {
        {"offset at Count", 0, 0},  // value filled in per item
        {"offset 0x80000000", 0, 0x80000000u},
        {"offset 0xFFFFFFFE", 0, 0xFFFFFFFEu},
        {"target at Count", 1, 0},
        {"target 3749 (4095 counts)", 1, 3749},
        {"target 3750 (wraps to no target)", 1, 3750},
        {"mode 2", 2, 2},
        {"mode 0x100", 2, 0x100},
    };
    for (const Item& item : items) {
        for (const ListCase& l : lists) {
            SCOPED_TRACE(item.id);
            SCOPED_TRACE(l.what);
            UseBoard("");
            Attach();
            uint32_t value = l.value;
            if (std::strcmp(l.what, "offset at Count") == 0) value = item.offset_count;
            if (std::strcmp(l.what, "target at Count") == 0) value = item.target_count;
            Held before = Now();
            cpu().requests.clear();
            // A good entry first: the whole list is refused, not applied in part.
            EXPECT_EQ(WriteList(item.id, {2, 1, l.key, value, SUB_KEY_END, 0}).Status, ITEM_STATUS_FAILED);
            EXPECT_TRUE(cpu().requests.empty());  // not even the FIVR configuration
            EXPECT_TRUE(Now() == before);
        }
    }
}

// The top index of each sub-item is still written.
TEST_F(TuningRefusalTest, InternalVoltageTopIndicesAreWritten) {
    Attach();
    cpu().vf_word[0] = 0;
    EXPECT_EQ(WriteList(0x030D0012, {0, 1998, 1, 1670, 2, 1, SUB_KEY_END, 0}).Status, ITEM_STATUS_OK);
    // +999 mV is 1023 counts (11-bit 0x3FF); 1920 mV is 1966 counts.
    EXPECT_EQ(cpu().vf_word[0], 0x3FFu << 21 | 1u << 20 | 1966u << 8);
}

// ---- values that overflowed in signed arithmetic, lists at odd addresses ----

TEST_F(TuningRefusalTest, WriteListsAtAnyAddressAreReadByteByByte) {
    for (size_t at : {size_t(0), size_t(1), size_t(2), size_t(3), size_t(5)}) {
        SCOPED_TRACE(at);
        UseBoard("");
        Attach();
        cpu().vf_word[2] = 0;
        // Cache SVID: -50 mV, 1200 mV, mode 1.
        EXPECT_EQ(WriteList(0x030D0028, {0, 949, 1, 950, 2, 1, SUB_KEY_END, 0}, at).Status, ITEM_STATUS_OK);
        EXPECT_EQ(cpu().vf_word[2], 0x7CDu << 21 | 1u << 20 | 1229u << 8);
        // A list whose end lies past BufferSize is still refused at any address.
        cpu().requests.clear();
        ITEM_STATUS s = PatternStatus();
        std::vector<uint8_t> bytes(at + 16, 0);
        s.Buffer = bytes.data() + at;
        s.BufferSize = 7;
        int32_t i = RefHostFind(0x030D0028);
        ASSERT_GE(i, 0);
        RefHostWrite(uint32_t(i), &s);
        EXPECT_EQ(s.Status, ITEM_STATUS_FAILED);
        EXPECT_TRUE(cpu().requests.empty());
    }
}

// ---- read-modify-writes of the mailbox after a failed read ----

struct ReadFailureCase {
    const char* what;
    uint32_t id;
    int32_t value;
    uint8_t domain;  // whose record must stay
    bool timeout;    // else a completion code on the read command
    uint8_t read_command;
};

TEST_F(TuningRefusalTest, AFailedReadWritesNothingBack) {
    const ReadFailureCase cases[] = {
        {"cache ratio, completion code", kCache, 30, 2, false, 0x10},
        {"cache ratio, timeout", kCache, 30, 2, true, 0},
        {"graphics ratio, completion code", kGraphics, 20, 1, false, 0x10},
        {"graphics ratio, timeout", kGraphics, 20, 1, true, 0},
        {"AVX offset, completion code", kAvx, 5, 0, false, 0x1A},
        {"AVX offset, timeout", kAvx, 5, 0, true, 0},
    };
    for (const ReadFailureCase& c : cases) {
        SCOPED_TRACE(c.what);
        UseBoard("");
        Attach();
        cpu().vf_word[c.domain] = 0x7CDu << 21 | 1u << 20 | 1229u << 8 | 40;  // a record worth keeping
        cpu().avx_word = 0xA5A5A5A5u;
        Held before = Now();
        if (c.timeout) cpu().stuck_busy = true;
        if (c.read_command) cpu().completion_for[c.read_command] = 0x3;
        EXPECT_EQ(Write(c.id, c.value, ITEM_OP_APPLY).Status, ITEM_STATUS_FAILED);
        EXPECT_EQ(ChangingRequests(), 0u);
        Held after = Now();
        EXPECT_EQ(after.vf, before.vf);
        EXPECT_EQ(after.avx, before.avx);
        EXPECT_EQ(after.graphics_limit, before.graphics_limit);
        EXPECT_EQ(after.settings, before.settings);
    }
}

// ---- mailbox writes that fail after their read went through ----

TEST_F(TuningRefusalTest, AFailedMailboxWriteFails) {
    struct Case {
        const char* what;
        uint32_t id;
        bool timeout;                  // else a completion code on command 0x11
        size_t requests_before_write;  // requests of the operation that go through
    };
    // The AVX word is read and written with one command, so only a timeout
    // can fail its write alone. A V/F write that answers a completion code may
    // have changed the record; a write that timed out never reached it.
    const Case cases[] = {
        {"Global Core SVID Voltage, write times out", 0x030D0012, true, 3},  // FIVR read and write, V/F read
        {"Global Core SVID Voltage, completion code", 0x030D0012, false, 0},
        {"Cache SVID Voltage, write times out", 0x030D0028, true, 3},
        {"AVX Offset, write times out", kAvx, true, 1},
        {"CPU Cache Ratio, write times out", kCache, true, 1},
        {"CPU Cache Ratio, completion code", kCache, false, 0},
        {"Performance Core Ratio all slots, write times out", kPerfRatio, true, 1},
        {"Performance Core Ratio all slots, completion code", kPerfRatio, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UseBoard("");
        Attach();
        cpu().vf_word[0] = cpu().vf_word[2] = 0x7CDu << 21 | 40;
        cpu().avx_word = 0xA5A5A5A5u;
        std::vector<uint32_t> vf_before(cpu().vf_word, cpu().vf_word + sim::kOcDomains);
        if (c.id == kPerfRatio) {
            Write(kPerfSelect, 0, 0);
            ASSERT_EQ(Write(kPerfRatio, 10, ITEM_OP_APPLY).Status, ITEM_STATUS_OK);
            Write(kPerfSelect, 0xFF, 0);
        }
        cpu().requests.clear();
        if (c.timeout)
            cpu().busy_from_request = c.requests_before_write;
        else
            cpu().completion_for[0x11] = 0x5;
        bool list = c.id == 0x030D0012 || c.id == 0x030D0028;
        ITEM_STATUS s =
            list ? WriteList(c.id, {0, 999, SUB_KEY_END, 0}) : Write(c.id, c.id == kAvx ? 7 : 20, ITEM_OP_APPLY);
        EXPECT_EQ(s.Status, ITEM_STATUS_FAILED);
        if (c.timeout) {
            EXPECT_EQ(std::vector<uint32_t>(cpu().vf_word, cpu().vf_word + sim::kOcDomains), vf_before);
            EXPECT_EQ(cpu().avx_word, 0xA5A5A5A5u);
            EXPECT_EQ(cpu().requests.size(), c.requests_before_write);
        }
    }
}

// ---- the graphics window unmapped ----

TEST_F(TuningRefusalTest, TheGraphicsWindowUnmappedFailsTheItem) {
    Attach();
    cpu().vf_word[1] = 0;  // the read falls back to the window
    board().map_fault = [](uint64_t phys, uint32_t) {
        return phys <= kGraphicsLimit && kGraphicsLimit < phys + 0x1000;
    };
    ITEM_STATUS r = Read(kGraphics);
    EXPECT_EQ(r.Status, ITEM_STATUS_FAILED);
    EXPECT_EQ(r.value, PatternStatus().value);
    uint8_t stored = VariableByte(kSettings, 0x32);
    ITEM_STATUS w = Write(kGraphics, 20, ITEM_OP_APPLY | ITEM_OP_STORE);
    EXPECT_EQ(w.Status, ITEM_STATUS_FAILED);
    EXPECT_EQ(VariableByte(kSettings, 0x32), stored);  // nothing stored for a limit never written
    board().map_fault = nullptr;
    uint8_t limit = 0;
    ASSERT_EQ(ReadPhysByte(kGraphicsLimit, &limit), 0u);
    EXPECT_NE(limit, 21);
}

// ---- descriptors from AP data of 0xFF bytes ----

TEST_F(TuningRefusalTest, CorruptApDataKeepsTheDescriptorsWithinTheBoard) {
    struct Case {
        const char* what;
        uint8_t fill;
        int32_t perf_select, eff_select, eff_count;
    };
    const Case cases[] = {
        {"AP data as the processor publishes it", 0, 8, 8, 70 - 8 + 1},
        {"AP data of 0xFF bytes", 0xFF, 8, 8, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UseBoard("");
        if (c.fill) {
            for (uint32_t at = 0; at <= 0x0B; ++at) SetVariableByte(kApData, at, c.fill);
        }
        Attach();
        EXPECT_EQ(Info(kPerfSelect).Count, c.perf_select);
        EXPECT_EQ(Info(kEffSelect).Count, c.eff_select);
        EXPECT_EQ(Info(kEffRatio).Count, c.eff_count);
        EXPECT_GE(Info(kPerfRatio).Count, 0);
        EXPECT_LE(int32_t(CoreRatioState.PerfCoreCount), 8);
    }
}

}  // namespace
