// The chipset's SMBus host controller (PCI 0:1F.4): single byte-data reads and
// writes to the devices on the board's SMBus, with the controller's in-use
// semaphore, its status handshake and bounded polls.
//
// Result convention: 0 for success, SMBUS_DEVICE_ERROR when the controller
// reported a device, bus or transaction error, did not report completion,
// could not be found, or stayed in use by another agent. A failed read
// yields the byte 0.
//
// The controller's I/O base is looked up on first use and kept once found;
// while it is 0 every call looks again and touches no port. Nothing here
// serialises callers: the in-use bit is shared with the firmware and the
// operating system, and the plug-in is called one callback at a time.
#pragma once

#include <stdint.h>

#include "platform/status.h"

constexpr uint32_t SMBUS_DEVICE_ERROR = PLATFORM_DEVICE_ERROR;

// ---- where the controller is ----
// PCI 0:1F.4, configuration offset 0x20: the I/O base (bit 0 is the I/O space
// indicator, bits 1-3 reserved).
constexpr uint32_t SMBUS_PCI_DEVICE = 0x1F;
constexpr uint32_t SMBUS_PCI_FUNCTION = 4;
constexpr uint32_t SMBUS_PCI_IO_BASE = 0x20;
constexpr uint16_t SMBUS_IO_BASE_MASK = 0xFFF0;
// The ECAM window of bus 0 mapped for the lookup.
constexpr uint32_t SMBUS_ECAM_WINDOW_SIZE = 0x100000;

// ---- host controller registers (I/O, offsets from the base) ----
constexpr uint16_t SMBUS_HOST_STATUS = 0x00;  // write-one-to-clear
constexpr uint8_t SMBUS_STS_INTR = 0x02;      // transaction done
constexpr uint8_t SMBUS_STS_DEV_ERR = 0x04;   // no acknowledge from the device
constexpr uint8_t SMBUS_STS_BUS_ERR = 0x08;   // bus collision
constexpr uint8_t SMBUS_STS_FAILED = 0x10;    // transaction killed
constexpr uint8_t SMBUS_STS_INUSE = 0x40;     // semaphore, set by the read that finds it clear
constexpr uint8_t SMBUS_STS_BYTE_DONE = 0x80;
constexpr uint8_t SMBUS_STS_ERRORS = SMBUS_STS_DEV_ERR | SMBUS_STS_BUS_ERR | SMBUS_STS_FAILED;
constexpr uint8_t SMBUS_STS_CLEAR = 0xFF & ~SMBUS_STS_INUSE;  // every bit but the semaphore
constexpr uint16_t SMBUS_HOST_CONTROL = 0x02;
constexpr uint8_t SMBUS_CTL_BYTE_DATA = 0x08;  // protocol, bits 4:2
constexpr uint8_t SMBUS_CTL_START = 0x40;
constexpr uint16_t SMBUS_HOST_COMMAND = 0x03;  // the device's register number
constexpr uint16_t SMBUS_XMIT_SLAVE = 0x04;    // 7-bit address << 1, bit 0 set for a read
constexpr uint8_t SMBUS_XMIT_READ = 0x01;
constexpr uint16_t SMBUS_HOST_DATA0 = 0x05;
constexpr uint16_t SMBUS_AUX_CONTROL = 0x0D;
constexpr uint8_t SMBUS_AUX_CRC = 0x01;  // cleared after every transaction

// Port read once per completion poll pass as a short delay.
constexpr uint16_t SMBUS_DELAY_PORT = 0xED;

// ---- limits ----
constexpr uint32_t SMBUS_SEMAPHORE_WAITS = 1000;  // 1 ms each; then the transaction is given up
constexpr uint32_t SMBUS_COMPLETION_POLLS = 0x6000;
constexpr uint32_t SMBUS_END_POLL_COUNTER = 0x4000;  // decremented before each read: 16383 reads

// The controller's I/O base from PCI configuration space, or 0 when the
// window cannot be mapped.
uint16_t FindSmbusBase();

// One byte-data transaction at base: address_byte is the 7-bit address << 1,
// plus SMBUS_XMIT_READ for a read. A read stores host data 0 into *data on
// success only; a write sends *data. 0 or SMBUS_DEVICE_ERROR. When the
// semaphore is still held by another agent after SMBUS_SEMAPHORE_WAITS waits,
// SMBUS_DEVICE_ERROR without starting the transaction and without touching
// the semaphore.
uint32_t SmbusTransact(uint16_t base, uint8_t address_byte, uint8_t reg, uint8_t* data);

// Register reg of the device at 7-bit address into *value: 0, or
// SMBUS_DEVICE_ERROR with *value left as it was.
uint32_t SmbusRead(uint8_t address, uint8_t reg, uint8_t* value);
// Register reg of the device at 7-bit address: the byte, 0 on failure.
uint8_t SmbusReadByte(uint8_t address, uint8_t reg);
// 0 or SMBUS_DEVICE_ERROR.
uint32_t SmbusWriteByte(uint8_t address, uint8_t reg, uint8_t value);

// For tests on a fresh simulated board: forget the controller's base.
void ResetSmbusCache();
