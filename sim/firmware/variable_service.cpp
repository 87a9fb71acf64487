// The firmware's SMI variable service on the board's UEFI variable store.
#include "firmware/variable_service.h"

#include <cstring>
#include <memory>

#include "firmware/model_registry.h"
#include "sim/le_bytes.h"

namespace sim {

namespace {

// The name in the name buffer; false when the buffer is not memory or holds
// no terminator within its 512 bytes.
bool ReadName(Board& board, uint32_t phys, std::u16string* name) {
    // All 512 bytes must lie inside one region, even for a short name; after that the loop can
    // index up to p[511] without further checks.
    const uint8_t* p = board.Phys(phys, varsvc::kNameBufferSize);
    if (!p) return false;
    name->clear();
    for (uint32_t i = 0; i < varsvc::kNameBufferSize / 2; ++i) {
        // Built from single bytes, low byte first (42 00 gives 0x0042), so neither alignment nor
        // the host's byte order matters.
        char16_t unit = char16_t(p[2 * i] | p[2 * i + 1] << 8);
        if (unit == 0) return true;
        name->push_back(unit);
    }
    // 256 units without a zero. The units read so far stay in name, so the request's record shows
    // them although the request fails.
    return false;
}

}  // namespace

// Serves one request from the store and writes the answer over the caller's own image and request.
// Both early returns write and record nothing; past them, each outcome only sets error, and the
// common tail answers and records it.
void VariableService::HandleSmi(const SMI_REG_BLOCK& regs) {
    if (faults.unhandled) return;
    // 28 bytes reach to the end of the answer word at +24.
    uint8_t* image = board_.Phys(regs.word[4], 28);
    if (!image || image[0] != varsvc::kSmiValue) return;  // not a request for this service
    ++handled;
    VariableRequestRecord rec;
    rec.function = image[1];
    // 32 bytes reach to the end of the data buffer address at +28.
    uint8_t* req = board_.Phys(Get32(image + 4), 32);
    uint8_t error = 0;
    if (!req) {
        error = varsvc::kErrInvalidParameter;
    } else {
        std::memcpy(rec.guid, req, 16);
        rec.attributes = Get32(req + 20);
        rec.size = Get32(req + 24);
        FirmwareGuid guid;
        std::memcpy(guid.bytes, req, 16);
        uint32_t data_phys = Get32(req + 28);
        // Tested before the name is read, so an injected failure leaves the store alone and the
        // record's name empty.
        if (faults.force_error) {
            error = faults.force_error;
        } else if (!ReadName(board_, Get32(req + 16), &rec.name) || rec.name.empty()) {
            error = varsvc::kErrInvalidParameter;
        } else if (rec.function == varsvc::kGet) {
            std::vector<uint8_t> data;
            uint32_t attributes = 0;
            if (!store_->Get(rec.name, guid, &data, &attributes)) {
                error = varsvc::kErrNotFound;
            } else if (data.size() > rec.size) {
                // Only the size field is answered: a 10-byte variable asked for with size 4 gives
                // this error and size 10.
                error = varsvc::kErrBufferTooSmall;
                Put32(req + 24, uint32_t(data.size()));
            } else if (uint8_t* out = data.empty() ? nullptr : board_.Phys(data_phys, data.size());
                       !data.empty() && !out) {
                error = varsvc::kErrInvalidParameter;
            } else {
                // out is null here only for an empty variable, which succeeds whatever the data
                // address is.
                if (out) std::memcpy(out, data.data(), data.size());
                Put32(req + 20, attributes);
                Put32(req + 24, uint32_t(data.size()));
            }
        } else if (rec.function == varsvc::kSet) {
            // Deletion is decided before the size limit and the data buffer are looked at, so
            // neither matters for it.
            if (rec.size == 0 || rec.attributes == 0) {
                if (!store_->Delete(rec.name, guid)) error = varsvc::kErrNotFound;
            } else if (rec.size > varsvc::kMaxData) {
                error = varsvc::kErrInvalidParameter;
            } else if (const uint8_t* in = board_.Phys(data_phys, rec.size)) {
                rec.data.assign(in, in + rec.size);
                store_->Set(rec.name, guid, rec.data, rec.attributes);
            } else {
                error = varsvc::kErrInvalidParameter;
            }
        } else {
            error = varsvc::kErrUnsupported;
        }
    }
    rec.error = error;
    // The whole word is replaced, function byte included: error 0x82 gives 0x00008200.
    Put32(image + 0, uint32_t(error) << 8);  // low byte 0: handled
    Put32(image + 24, error ? 1u : 0u);
    requests.push_back(std::move(rec));
}

VariableService* FindVariableService(Board& board) { return board.Find<VariableService>(); }

// The handler captures svc as a raw pointer and is filed under svc as owner, so Detach takes it
// off the board with the model. The service keeps store without owning it, so the store must
// outlive it.
VariableService* InstallVariableService(Board& board, VariableStore* store) {
    return AttachModel<VariableService>(
        board, [&board, store] { return std::make_unique<VariableService>(board, store); },
        [&board](VariableService* svc) {
            board.OnSmi(
                varsvc::kSmiValue, [svc](uint8_t, const SMI_REG_BLOCK& r) { svc->HandleSmi(r); }, svc);
        });
}

}  // namespace sim
