// The firmware's variable store in the flash's NVRAM volume.
#include "firmware/nvram.h"

#include <cstring>
#include <vector>

#include "sim/le_bytes.h"

namespace sim {

namespace {
// Mirrors the variable store into the flash's NVRAM volume. KeepStoreInNvram hooks the store's
// change callback, and each change then rewrites everything behind the volume header, so deleted
// variables leave no stale record.
constexpr uint32_t kVolumeSignatureOffset = 40;
constexpr char kVolumeSignature[4] = {'_', 'F', 'V', 'H'};
constexpr uint32_t kHeaderLengthOffset = 48;
}  // namespace

bool WriteStoreToNvram(const VariableStore& store, FlashModel& flash) {
    using namespace nvram;
    uint8_t* volume = flash.data() + kVolumeOffset;
    if (std::memcmp(volume + kVolumeSignatureOffset, kVolumeSignature, 4) != 0) return false;
    uint32_t header = Get16(volume + kHeaderLengthOffset);
    // The header must at least cover the signature and leave room for content; otherwise the
    // subtraction below would wrap or give nothing.
    if (header < kVolumeSignatureOffset + 4 || header >= kVolumeSize) return false;
    std::vector<uint8_t> content(kVolumeSize - header, 0xFF);
    size_t at = 0;
    for (const Variable& v : store.variables()) {
        uint32_t name_bytes = uint32_t(v.name.size() + 1) * 2;
        size_t record = kRecordHeaderSize + name_bytes + v.data.size();
        size_t padded = (record + 3) & ~size_t(3);
        // Stops at the first record that does not fit, so later ones are left out even if they are
        // smaller.
        if (content.size() - at < padded) break;
        uint8_t* r = content.data() + at;
        Put16(r, kRecordStart);
        r[2] = kRecordValid;
        r[3] = 0;
        Put32(r + 4, v.attributes);
        Put32(r + 8, name_bytes);
        Put32(r + 12, uint32_t(v.data.size()));
        std::memcpy(r + 16, v.guid.bytes, 16);
        for (size_t i = 0; i <= v.name.size(); ++i)
            Put16(r + kRecordHeaderSize + 2 * i, i < v.name.size() ? v.name[i] : 0);
        if (!v.data.empty()) std::memcpy(r + kRecordHeaderSize + name_bytes, v.data.data(), v.data.size());
        at += padded;
    }
    std::memcpy(volume + header, content.data(), content.size());
    return true;
}

void KeepStoreInNvram(VariableStore& store, FlashModel& flash) {
    VariableStore* s = &store;
    FlashModel* f = &flash;
    // Holds plain pointers, so both objects must outlive the callback. Nothing is written until
    // the first change.
    store.on_change = [s, f] { WriteStoreToNvram(*s, *f); };
}

}  // namespace sim
