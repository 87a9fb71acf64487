// The firmware's side of the variable mailbox: the SMI handler behind the
// value 0x90 on the FADT's SMI command port. It reads the 272-byte request at
// the start of the mailbox buffer (the address the DSDT names "RAMB"):
//   +0 Offset, +4 Size, +8 Data, +12 Command (0x80000006 get, 0x80000007 set),
//   +16 vendor GUID, +32 the UTF-16LE name in 240 bytes, zero-filled
// and serves a get or set of the field on the board's variable store. For a get
// it writes the field's value into Data. A request it cannot serve (no such
// variable, a field outside it, a width other than 1, 2 or 4, an unknown
// command) gets kMailboxNotServed in its Command word and is otherwise left
// as it was; a served request keeps its Command word. The buffer is 0x10000
// bytes of memory.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "firmware/variable_store.h"
#include "sim/board.h"

namespace sim {

constexpr uint8_t kMailboxSmi = 0x90;
constexpr uint32_t kMailboxRequestSize = 272;
constexpr uint32_t kMailboxBufferSize = 0x10000;
constexpr uint32_t kMailboxGet = 0x80000006u;
constexpr uint32_t kMailboxSet = 0x80000007u;
// What the handler writes over Command when it could not serve a request (the
// firmware's "not found" status).
constexpr uint32_t kMailboxNotServed = 0x8000000Eu;

// One request as the firmware saw it.
struct MailboxRequest {
    uint8_t raw[kMailboxRequestSize];  // the block before the answer
    uint32_t offset, size, data, command;
    FirmwareGuid guid;
    std::u16string name;
    bool served;      // the store had the field (get) or took the write (set)
    uint32_t answer;  // get: the value written back
};

class MailboxFirmware {
public:
    MailboxFirmware(Board& board, uint64_t buffer);
    uint64_t buffer() const { return buffer_; }
    // When false the SMI comes back without touching anything (a firmware
    // without the handler).
    bool enabled = true;
    // A firmware that leaves junk in the bytes of Data beyond the field's
    // width: these bits are or-ed into a get's answer outside the field.
    uint32_t answer_junk = 0;
    std::vector<MailboxRequest> requests;
    uint64_t gets = 0, sets = 0, failed = 0, unknown = 0;
    // Requests of one command (kMailboxGet or kMailboxSet).
    std::vector<MailboxRequest> Requests(uint32_t command) const;

    void HandleSmi();

private:
    Board* board_;  // a pointer, so that installing again can assign a model
    uint64_t buffer_;
};

// Adds the buffer (0x10000 bytes at buffer) and the SMI 0x90 handler; the
// variable store is installed too when missing. Installing again sets the
// board's mailbox up anew for buffer (model_registry.h).
MailboxFirmware* InstallMailbox(Board& board, uint64_t buffer);
MailboxFirmware* FindMailbox(Board& board);

}  // namespace sim
