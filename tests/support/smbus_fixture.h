// The default board with its SMBus, and views of the bus traffic, for tests of
// the SMBus host and of the items that talk to its devices.
#pragma once

#include <vector>

#include "devices/smbus.h"
#include "platform/smbus.h"
#include "firmware/default_firmware.h"
#include "support/firmware_fixture.h"
#include "support/plugin_fixture.h"

class SmbusTest : public FirmwareTest {
protected:
    sim::SmbusHost& bus() { return *sim::FindSmbus(board()); }
    uint16_t base() { return bus().base(); }
    // Port accesses of the controller's ports and the delay port, in order.
    std::vector<sim::Access> BusAccesses() {
        std::vector<sim::Access> out;
        for (const sim::Access& a : board().log) {
            if (a.op != sim::Op::PortIn && a.op != sim::Op::PortOut) continue;
            if ((a.addr >= uint64_t(base()) && a.addr < uint64_t(base()) + sim::kSmbusPortCount) || a.addr == 0xED)
                out.push_back(a);
        }
        return out;
    }
    size_t PortAccesses() { return board().Entries(sim::Op::PortIn).size() + board().Entries(sim::Op::PortOut).size(); }
    // A fresh default board with other SMBus settings.
    void ReinstallSmbus(const sim::SmbusConfig& smbus) {
        sim::DefaultFirmwareConfig config;
        config.smbus = smbus;
        Reinstall(config);
    }
};

// The plug-in on the default board with its SMBus: for items that talk to the
// SMBus devices, built by running their chain or by constructing them.
class SmbusItemTest : public PluginTest {
protected:
    void SetUp() override {
        PluginTest::SetUp();
        sim::InstallDefaultFirmware(board());
    }
    sim::SmbusHost& bus() { return *sim::FindSmbus(board()); }
    sim::AcpiModel& acpi() { return *sim::FindAcpi(board()); }
    // A field of the overclocking settings variable, as the firmware holds it.
    void SetSetting(uint32_t offset, uint32_t size, uint32_t value) {
        ASSERT_TRUE(Store().WriteField(sim::Utf16("VARSTORE_OCMR_SETTINGS_NAME"), sim::Guid(sim::kOcmrGuidText), offset,
                                       size, value));
    }
    uint32_t Setting(uint32_t offset, uint32_t size) {
        uint32_t value = 0;
        EXPECT_TRUE(Store().ReadField(sim::Utf16("VARSTORE_OCMR_SETTINGS_NAME"), sim::Guid(sim::kOcmrGuidText), offset,
                                      size, &value));
        return value;
    }
    // A read or write straight on the item, with Status preset as the
    // host's wrappers do.
    static ITEM_STATUS Get(C_ITEM* item) {
        ITEM_STATUS s = PatternStatus();
        s.Status = ITEM_STATUS_INVALID;
        item->GetItem(&s);
        return s;
    }
    static ITEM_STATUS Set(C_ITEM* item, int32_t value, uint32_t operation = ITEM_OP_APPLY) {
        ITEM_STATUS s = PatternStatus();
        s.Status = ITEM_STATUS_INVALID;
        s.value = value;
        s.operation = operation;
        item->SetItem(&s);
        return s;
    }
    static ITEM_INFO Info(C_ITEM* item) {
        ITEM_INFO info{};
        item->GetInfo(&info);
        return info;
    }

private:
    sim::VariableStore& Store() { return *sim::FindVariableStore(board()); }
};

// The ways an SMBus transaction fails, for the items' fault tables.
struct SmbusFaultCase {
    const char* what;
    sim::SmbusFault fault;
    bool absent;   // the addressed devices disconnected
    bool no_base;  // the controller's base cannot be found
};
inline constexpr SmbusFaultCase kSmbusFaults[] = {
    {"absent device", sim::SmbusFault::None, true, false},
    {"bus error", sim::SmbusFault::BusError, false, false},
    {"no completion", sim::SmbusFault::NoCompletion, false, false},
    {"no controller base", sim::SmbusFault::None, false, true},
    {"semaphore held by another agent", sim::SmbusFault::SemaphoreHeld, false, false},
};
// Puts the fault on the bus of a plug-in already built; absent disconnects
// the listed devices.
inline void InjectSmbusFault(sim::Board& board, const SmbusFaultCase& c, std::initializer_list<uint8_t> devices) {
    sim::SmbusHost& bus = *sim::FindSmbus(board);
    bus.fault = c.fault;
    if (c.absent)
        for (uint8_t address : devices) bus.Disconnect(address);
    if (c.no_base) {
        ResetSmbusCache();
        board.map_fault = [](uint64_t phys, uint32_t) { return phys == 0xC0000000u; };
    }
}
// Writes the devices took since the bus was last cleared.
inline size_t AckedWrites(const sim::SmbusHost& bus) {
    size_t n = 0;
    for (const sim::SmbusTransaction& t : bus.transactions) n += !t.read && t.acked;
    return n;
}

// What the host sees of one registered item without option names.
struct ExpectedItem {
    uint32_t id;
    const char* name;
    uint32_t flags;
    int32_t value;
    uint32_t min;
    int32_t step, count;
};

// Each item registered after the one before it, with these words and
// Options, Low and High 0. The registration index of the last one.
template <size_t N>
int32_t ExpectRegisteredInOrder(const ExpectedItem (&items)[N]) {
    int32_t previous = -1;
    for (const ExpectedItem& c : items) {
        SCOPED_TRACE(c.id);
        int32_t i = RefHostFind(c.id);
        EXPECT_GT(i, previous);
        if (i < 0) return previous;
        previous = i;
        ITEM_INFO info = HostInfo(uint32_t(i));
        EXPECT_STREQ(info.Name, c.name);
        EXPECT_EQ(info.Flags, c.flags);
        EXPECT_EQ(info.Value, c.value);
        EXPECT_EQ(uint32_t(info.Min), c.min);
        EXPECT_EQ(info.Step, c.step);
        EXPECT_EQ(info.Count, c.count);
        EXPECT_EQ(info.Options, nullptr);
        EXPECT_EQ(info.Low, 0);
        EXPECT_EQ(info.High, 0);
    }
    return previous;
}
