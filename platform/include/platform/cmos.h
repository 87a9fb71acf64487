// CMOS: 256 bytes behind two index/data port pairs. Registers 0x00-0x7F are
// in the lower bank, 0x80-0xFF in the upper one.
#pragma once

#include <stdint.h>

constexpr uint16_t CMOS_INDEX_PORT = 0x70;
constexpr uint16_t CMOS_DATA_PORT = 0x71;
constexpr uint16_t CMOS_UPPER_INDEX_PORT = 0x72;
constexpr uint16_t CMOS_UPPER_DATA_PORT = 0x73;
constexpr uint8_t CMOS_UPPER_BANK = 0x80;  // index bit that selects the upper bank

struct CmosPorts {
    uint16_t index, data;
};
// The index and data ports of the bank that holds index.
constexpr CmosPorts CmosPortsFor(uint8_t index) {
    return index & CMOS_UPPER_BANK ? CmosPorts{CMOS_UPPER_INDEX_PORT, CMOS_UPPER_DATA_PORT}
                                   : CmosPorts{CMOS_INDEX_PORT, CMOS_DATA_PORT};
}

// Writes index to the bank's index port, then value to its data port.
void WriteCmosByte(uint8_t index, uint8_t value);
