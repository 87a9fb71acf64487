// The 16 MiB flash array and the firmware's SMI flash service.
#include "firmware/flash.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "firmware/model_registry.h"
#include "sim/le_bytes.h"

namespace sim {

namespace {

// Models a 16 MiB NOR flash that is driven through SMI requests. HandleSmi decodes the request
// block from simulated physical memory, passes it to Read, Erase or Write, then stores the error
// byte back and logs the request. These methods all work on the bytes of one board region, so
// changes show at once through the mapped window. Counters, injected faults and the enabled flag
// are shared between requests, and with require_enable set an enable request has to come before an
// erase or write. File and state functions copy the whole array and bypass these checks.
constexpr char kClearNv[8] = {'C', 'l', 'e', 'a', 'r', 'N', 'V', 0};

// [offset, offset + count) inside the flash.
bool InFlash(uint32_t offset, uint32_t count) { return offset < flash::kSize && count <= flash::kSize - offset; }

}  // namespace

// The region has to exist before Fill runs, because data() goes through region_. A new flash
// starts fully erased, at 0xFF.
FlashModel::FlashModel(Board& board) : board_(board) {
    region_ = &board.AddRegion(flash::kWindowBase, flash::kSize, "flash", this);
    Fill(0xFF);
}

bool FlashModel::Load(const uint8_t* bytes, size_t size) {
    if (!bytes || size != flash::kSize) return false;
    std::memcpy(data(), bytes, size);
    return true;
}

void FlashModel::Fill(uint8_t value) { std::memset(data(), value, flash::kSize); }

bool FlashModel::LoadFile(const std::string& path, std::string* error) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        if (error) *error = "cannot open " + path;
        return false;
    }
    // The file is read into a separate buffer, so a short or overlong file leaves the flash
    // content untouched. The extra fgetc detects a file that goes on past 16 MiB.
    std::vector<uint8_t> bytes(flash::kSize);
    size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
    bool longer = std::fgetc(f) != EOF;
    std::fclose(f);
    if (got != flash::kSize || longer) {
        if (error) *error = path + " is not a 16 MiB flash image";
        return false;
    }
    return Load(bytes.data(), bytes.size());
}

bool FlashModel::SaveFile(const std::string& path, std::string* error) const {
    std::string temp = path + ".tmp";
    std::FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) {
        if (error) *error = "cannot write " + temp;
        return false;
    }
    bool ok = std::fwrite(data(), 1, flash::kSize, f) == flash::kSize;
    // Buffered bytes may only fail to reach the disk at close, so the result of fclose counts too.
    // It stands first in the expression so that the file is closed even after a failed write.
    ok = std::fclose(f) == 0 && ok;
    // Replace the old file only once the new one is complete. (Windows'
    // rename does not replace an existing file.)
#if defined(_WIN32)
    if (ok) std::remove(path.c_str());
#endif
    if (ok) ok = std::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) {
        std::remove(temp.c_str());
        if (error) *error = "cannot write " + path;
    }
    return ok;
}

bool FlashModel::BlockErased(uint32_t block) const {
    if (block >= flash::kBlockCount) return false;
    const uint8_t* p = data() + size_t(block) * flash::kBlockSize;
    for (uint32_t i = 0; i < flash::kBlockSize; ++i)
        if (p[i] != 0xFF) return false;
    return true;
}

uint8_t FlashModel::Read(uint32_t offset, uint32_t count, uint8_t* dest) {
    // The range is checked before the zero count, so an empty read at offset 0x1000000 is still a
    // range error, while one inside the flash succeeds without a buffer.
    if (!InFlash(offset, count)) return flash::kErrRange;
    if (count == 0) return flash::kErrNone;
    if (!dest) return flash::kErrBuffer;
    std::memcpy(dest, data() + offset, count);
    return flash::kErrNone;
}

uint8_t FlashModel::Erase(uint32_t offset, uint32_t count) {
    if (require_enable && !enabled) return flash::kErrNotEnabled;
    if (count == 0 || !InFlash(offset, count)) return flash::kErrRange;
    // Erasing works on whole blocks: every block the range touches.
    uint32_t first = BlockOf(offset), last = BlockOf(offset + count - 1);
    // Stops at the first faulty block: with a fault on block 2, erasing blocks 1 to 3 leaves 1
    // erased and 2 and 3 as they were.
    for (uint32_t b = first; b <= last; ++b) {
        if (faults.erase_error_blocks.count(b)) return flash::kErrEraseFailed;
        std::memset(data() + size_t(b) * flash::kBlockSize, 0xFF, flash::kBlockSize);
        ++counters.blocks_erased;
    }
    return flash::kErrNone;
}

uint8_t FlashModel::Write(uint32_t offset, uint32_t count, const uint8_t* source) {
    if (require_enable && !enabled) return flash::kErrNotEnabled;
    if (count == 0 || !InFlash(offset, count)) return flash::kErrRange;
    if (!source) return flash::kErrBuffer;
    uint32_t pos = offset, end = offset + count;
    // Goes block by block so that faults and counters apply to each one. Offset 0xFFE with count 4
    // writes two bytes in block 0 and two in block 1. If block 1 has a write fault, the bytes in
    // block 0 stay programmed.
    while (pos < end) {
        uint32_t block = BlockOf(pos);
        uint32_t block_end = (block + 1) * flash::kBlockSize;
        uint32_t stop = end < block_end ? end : block_end;
        if (faults.write_error_blocks.count(block)) return flash::kErrWriteFailed;
        uint8_t* dst = data() + pos;
        const uint8_t* src = source + (pos - offset);
        for (uint32_t i = 0; i < stop - pos; ++i) dst[i] &= src[i];
        if (faults.never_verify_blocks.count(block)) {
            uint32_t i = stop - pos - 1;
            // Set directly, without the AND, so the byte differs from the source whatever was
            // there before: 0x5A reads back as 0xA5.
            dst[i] = uint8_t(~src[i]);
        }
        counters.bytes_written += stop - pos;
        ++counters.blocks_written;
        pos = stop;
    }
    return flash::kErrNone;
}

void FlashModel::HandleSmi(uint8_t command, const SMI_REG_BLOCK& regs) {
    FlashRequestRecord rec = {};
    rec.command = command;
    uint8_t* req = board_.Phys(regs.word[1], flash::kRequestSize);
    if (req) {
        rec.buffer = Get32(req + 0);
        rec.high_word = Get32(req + 4);
        rec.offset = Get32(req + 8);
        rec.count = Get32(req + 12);
    }
    // Tested before the request is counted, so power_cut_after = 3 lets exactly three requests
    // through. Dropped requests do not advance that count.
    if (faults.unhandled.count(command) || power_lost()) {
        rec.dropped = true;
        ++counters.ignored;
        requests.push_back(rec);
        return;
    }
    ++counters.requests;
    // The index is the distance from 0x20, so command must lie in 0x20 to 0x24.
    ++counters.by_command[command - flash::kCmdEnable];
    if (!req) {
        // Nowhere to answer: the request block itself is not memory.
        rec.error = flash::kErrBuffer;
        ++counters.errors;
        requests.push_back(rec);
        return;
    }

    uint8_t error = flash::kErrNone;
    switch (command) {
    case flash::kCmdEnable: enabled = true; break;
    case flash::kCmdDisable: enabled = false; break;
    case flash::kCmdRead: {
        uint8_t* head = board_.Phys(rec.buffer, sizeof kClearNv);
        // Only a count of 0 together with the marker text selects ClearNV; any other read goes on
        // to Read.
        if (rec.count == 0 && head && std::memcmp(head, kClearNv, sizeof kClearNv) == 0) {
            rec.clear_nv = true;
            ++counters.clear_nv;
            clear_nv_pending = true;
            if (clear_store) clear_store();
            break;
        }
        error = Read(rec.offset, rec.count, rec.count ? board_.Phys(rec.buffer, rec.count) : nullptr);
        break;
    }
    case flash::kCmdErase: error = Erase(rec.offset, rec.count); break;
    case flash::kCmdWrite:
        if (rec.high_word & flash::kHighWordFlag) ++counters.flagged_writes;
        error = Write(rec.offset, rec.count, rec.count ? board_.Phys(rec.buffer, rec.count) : nullptr);
        break;
    }
    // Byte 16 is the last of the 17-byte request and is written after the data has been moved.
    req[16] = error;
    rec.error = error;
    if (error) ++counters.errors;
    requests.push_back(rec);
}

FlashModel* FindFlash(Board& board) { return board.Find<FlashModel>(); }

void FlashModel::SaveState(StateWriter& out) const {
    out.Bool(enabled);
    out.Bool(clear_nv_pending);
    out.Raw(data(), flash::kSize);
}

bool FlashModel::LoadState(StateReader& in) {
    bool was_enabled = in.Bool();
    bool pending = in.Bool();
    // Checked before the array is touched, so a state of the wrong length changes neither the
    // content nor the flags.
    if (in.remaining() != flash::kSize) return false;
    in.Raw(data(), flash::kSize);
    enabled = was_enabled;
    clear_nv_pending = pending;
    return in.Done();
}

FlashModel* InstallFlash(Board& board) {
    return AttachModel<FlashModel>(
        board, [&board] { return std::make_unique<FlashModel>(board); },
        [&board](FlashModel* flash) {
            // Covers the contiguous commands 0x20 to 0x24. The handlers hold a plain pointer to
            // the model, which must outlive them.
            for (uint8_t cmd = flash::kCmdEnable; cmd <= flash::kCmdDisable; ++cmd)
                board.OnSmi(
                    cmd, [flash](uint8_t value, const SMI_REG_BLOCK& r) { flash->HandleSmi(value, r); }, flash);
        });
}

}  // namespace sim
