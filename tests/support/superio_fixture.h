// The default board with its Super I/O chip and chipset pads, and the port
// accesses the chip saw, in order.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "devices/board_gpio.h"
#include "support/firmware_fixture.h"

// One access to the chip's ports: 'o' out, 'i' in, the port and the byte.
struct ChipAccess {
    char dir;
    uint16_t port;
    uint8_t value;
    bool operator==(const ChipAccess& o) const { return dir == o.dir && port == o.port && value == o.value; }
};
inline std::ostream& operator<<(std::ostream& os, const ChipAccess& a) {
    return os << a.dir << " 0x" << std::hex << a.port << " 0x" << unsigned(a.value) << std::dec;
}

class SuperIoTest : public FirmwareTest {
protected:
    void SetUp() override {
        FirmwareTest::SetUp();
        ASSERT_NE(sim::FindSuperIo(board()), nullptr);
        ASSERT_NE(sim::FindPchGpio(board()), nullptr);
    }
    sim::SuperIoChip& chip() { return *sim::FindSuperIo(board()); }
    sim::PchGpio& pads() { return *sim::FindPchGpio(board()); }

    // Forget the log, the chip's write lists and the trace so far.
    void ClearSeen() {
        board().log.clear();
        board().debug_lines.clear();
        chip().config_writes.clear();
        chip().hwm_writes.clear();
    }
    // Accesses to 0x2E/0x2F and 0x295/0x296 since the last ClearSeen.
    std::vector<ChipAccess> ChipPortLog() {
        std::vector<ChipAccess> out;
        for (const sim::Access& a : board().log) {
            if (a.op != sim::Op::PortIn && a.op != sim::Op::PortOut) continue;
            if (a.addr != 0x2E && a.addr != 0x2F && a.addr != 0x295 && a.addr != 0x296) continue;
            out.push_back({a.op == sim::Op::PortOut ? 'o' : 'i', uint16_t(a.addr), uint8_t(a.value)});
        }
        return out;
    }
    const std::vector<std::string>& lines() { return board().debug_lines; }
};
