// The default board with its SMBus, and views of the bus traffic for tests of
// the SMBus host and the items that talk to its devices.
#pragma once

#include <vector>

#include "devices/smbus.h"
#include "support/firmware_fixture.h"

class SmbusTest : public FirmwareTest {
protected:
    sim::SmbusHost& bus() { return *sim::FindSmbus(board()); }
    uint16_t base() { return bus().base(); }
    // Port accesses of the controller's ports and the delay port, in order.
    std::vector<sim::Access> BusAccesses() {
        std::vector<sim::Access> out;
        for (const sim::Access& a : board().log) {
            if (a.op != sim::Op::PortIn && a.op != sim::Op::PortOut) continue;
            if ((a.addr >= uint64_t(base()) && a.addr < uint64_t(base()) + sim::kSmbusPortCount) || a.addr == 0xED) out.push_back(a);
        }
        return out;
    }
    size_t PortAccesses() {
        return board().Entries(sim::Op::PortIn).size() + board().Entries(sim::Op::PortOut).size();
    }
    // A fresh default board with other SMBus settings.
    void ReinstallSmbus(const sim::SmbusConfig& smbus) {
        sim::DefaultFirmwareConfig config;
        config.smbus = smbus;
        Reinstall(config);
    }
};
