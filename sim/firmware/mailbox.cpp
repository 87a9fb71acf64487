// The firmware's variable-mailbox SMI handler.
#include "firmware/mailbox.h"
#include "firmware/model_registry.h"

#include <cstring>
#include <memory>

namespace sim {

namespace {

// Answers variable requests that arrive through a shared memory buffer. Each SMI makes HandleSmi
// copy the request block, run the get or set on the board's variable store, write the value or a
// failure word back into the same block, and log the request with its outcome. InstallMailbox ties
// the handler to the board.
constexpr uint32_t kNameUnits = 120;

uint32_t Le32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

}  // namespace

MailboxFirmware::MailboxFirmware(Board& board, uint64_t buffer) : board_(&board), buffer_(buffer) {
    board_->EnsureRegion(buffer_, kMailboxBufferSize, "variable mailbox", 0, this);
}

std::vector<MailboxRequest> MailboxFirmware::Requests(uint32_t command) const {
    std::vector<MailboxRequest> out;
    for (const MailboxRequest& r : requests)
        if (r.command == command) out.push_back(r);
    return out;
}

void MailboxFirmware::HandleSmi() {
    if (!enabled) return;
    uint8_t* block = board_->Phys(buffer_, kMailboxRequestSize);
    VariableStore* store = FindVariableStore(*board_);
    if (!block || !store) return;

    MailboxRequest r;
    // The snapshot must precede the answer, which overwrites parts of this same block.
    std::memcpy(r.raw, block, kMailboxRequestSize);
    r.offset = Le32(block);
    r.size = Le32(block + 4);
    r.data = Le32(block + 8);
    r.command = Le32(block + 12);
    std::memcpy(r.guid.bytes, block + 16, 16);
    r.name = NameFromField(block + 32, kNameUnits);
    r.served = false;
    r.answer = 0;

    switch (r.command) {
    case kMailboxGet:
        ++gets;
        r.served = store->ReadField(r.name, r.guid, r.offset, r.size, &r.answer);
        if (r.served) {
            // Masks the bits the field covers: size 1 gives 0xFF, size 2 gives 0xFFFF. Size 4 is
            // split off because shifting a 32-bit value by 32 is undefined.
            uint32_t field = r.size >= 4 ? 0xFFFFFFFFu : (1u << (8 * r.size)) - 1;
            r.answer |= answer_junk & ~field;
            std::memcpy(block + 8, &r.answer, 4);
        }
        break;
    case kMailboxSet:
        ++sets;
        r.served = store->WriteField(r.name, r.guid, r.offset, r.size, r.data);
        break;
    // An unknown command leaves served false, so it counts under failed as well.
    default: ++unknown; break;
    }
    if (!r.served) {
        ++failed;
        std::memcpy(block + 12, &kMailboxNotServed, 4);
    }
    requests.push_back(r);
}

MailboxFirmware* FindMailbox(Board& board) { return board.Find<MailboxFirmware>(); }

MailboxFirmware* InstallMailbox(Board& board, uint64_t buffer) {
    InstallVariableStore(board);
    return ConfigureModel<MailboxFirmware>(
        board,
        [&board](MailboxFirmware* model) {
            // Capturing the raw pointer works because a repeated install rebuilds the model at the
            // same address.
            board.OnSmi(
                kMailboxSmi, [model](uint8_t, const SMI_REG_BLOCK&) { model->HandleSmi(); }, model);
        },
        board, buffer);
}

}  // namespace sim
