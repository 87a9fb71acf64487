// The firmware's SMI variable service (SMI value 0xEF on port 0xB2).
//
// Word 4 of the register block is the physical address of the 128-byte
// register image:
//   +0   request: bits 0-7 0xEF, bits 8-15 function (1 get, 3 set);
//        answer:  bits 0-7 0x00 (the request was handled), bits 8-15 error code
//   +4   physical address of the request: +0 GUID (16 bytes), +16 name buffer
//        (UTF-16, terminated within 512 bytes), +20 attributes, +24 data size,
//        +28 data buffer
//   +24  answer: bit 0 set when the request failed
// Error codes: 0x82 invalid parameter, 0x85 buffer too small (the size field
// then holds the size needed), 0x8E not found; 0x86 and 0x87 only when
// injected. A get copies the data into the data buffer and answers its size
// and attributes; a set of size 0 or attributes 0 deletes the variable.
//
// The service works on the board's UEFI variable store, the same one the
// firmware-variable mailbox serves.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "firmware/variable_store.h"
#include "sim/board.h"

namespace sim {

namespace varsvc {
constexpr uint8_t kSmiValue = 0xEF;
constexpr uint8_t kGet = 1;
constexpr uint8_t kSet = 3;
constexpr uint32_t kNameBufferSize = 512;
// The largest variable the service stores (and the data buffer it uses).
constexpr uint32_t kMaxData = 0x20000;

enum : uint8_t {
    kErrInvalidParameter = 0x82,
    kErrBufferTooSmall = 0x85,
    kErrUnsupported = 0x86,
    kErrDeviceError = 0x87,
    kErrNotFound = 0x8E,
};
}  // namespace varsvc

struct VariableServiceFaults {
    bool unhandled = false;   // the handler returns without touching anything
    uint8_t force_error = 0;  // nonzero: every request fails with this code
};

// One request as the firmware read it.
struct VariableRequestRecord {
    uint8_t function = 0;
    std::u16string name;
    uint8_t guid[16] = {};
    uint32_t attributes = 0;
    uint32_t size = 0;          // size field as sent
    std::vector<uint8_t> data;  // set: the bytes stored
    uint8_t error = 0;          // 0 = success
};

class VariableService {
public:
    VariableService(Board& board, VariableStore* store) : board_(board), store_(store) {}

    VariableServiceFaults faults;
    std::vector<VariableRequestRecord> requests;
    uint64_t handled = 0;

    void HandleSmi(const SMI_REG_BLOCK& regs);

private:
    Board& board_;
    VariableStore* store_;
};

VariableService* InstallVariableService(Board& board, VariableStore* store);
VariableService* FindVariableService(Board& board);

}  // namespace sim
