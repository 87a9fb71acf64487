// The answers of the firmware's SMI variable service as the update module
// takes them: the command byte and error code in the register image, the
// result bit, the size and attributes in the request, and the data buffer.
// The firmware is replaced by one that answers with the input.
//
// Input: the board variant (own buffers or the firmware's), the caller's
// name length, size and data pointer, then the answer: command byte, error
// code, result word, size, attributes, the bytes put in the data buffer.
#include <vector>

#include "firmware/board_firmware.h"
#include "flashmod/exports.h"
#include "flashmod/variable_service.h"
#include "fuzz_support.h"
#include "sim/le_bytes.h"

namespace {

using sim::Get32;
using sim::Put32;

using namespace flashmod;

struct Answer {
    uint8_t command;
    uint8_t error;
    uint32_t result;
    uint32_t size;
    uint32_t attributes;
    const uint8_t* data;
    size_t data_size;
    bool name_terminated = true;  // every request so far carried a terminated name
};

void answer(Answer* a, const SMI_REG_BLOCK& block) {
    sim::Board& b = sim::board();
    uint8_t* regs = b.Phys(block.word[4], kVarRegsSize);
    if (!regs) return;
    uint8_t* request = b.Phys(Get32(regs + kVarRegsRequest), sizeof(VAR_REQUEST));
    if (!request) return;
    const uint8_t* name = b.Phys(Get32(request + offsetof(VAR_REQUEST, name_phys)), kVarNameSize);
    bool terminated = false;
    for (uint32_t i = 0; name && i < kVarNameUnits && !terminated; ++i) terminated = !name[2 * i] && !name[2 * i + 1];
    a->name_terminated &= terminated;
    fuzz::Poke(b, Get32(request + offsetof(VAR_REQUEST, data_phys)), a->data, a->data_size);
    Put32(request + offsetof(VAR_REQUEST, size), a->size);
    Put32(request + offsetof(VAR_REQUEST, attributes), a->attributes);
    regs[kVarRegsCommand] = a->command;
    regs[kVarRegsCommand + 1] = a->error;
    Put32(regs + kVarRegsResult, a->result);
}

bool known(uint64_t s) {
    for (uint64_t k : {VAR_SUCCESS, VAR_INVALID_PARAMETER, VAR_UNSUPPORTED, VAR_BUFFER_TOO_SMALL, VAR_DEVICE_ERROR,
                       VAR_NOT_FOUND, VAR_ABORTED, VAR_NOT_HANDLED})
        if (s == k) return true;
    return false;
}

const uint8_t kGuid[16] = {0x1C, 0x59, 0x34, 0x40, 0xEA, 0x48, 0xDC, 0x4C,
                           0x86, 0x4F, 0xE7, 0xCB, 0x61, 0xCF, 0xD0, 0xF2};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    sim::Board& b = fuzz::FreshBoard();
    const uint8_t variant = in.u8();
    sim::UpdateFirmwareOptions options;
    options.anvm = !(variant & 1);
    options.asfh = false;
    sim::InstallUpdateFirmware(b, options);

    // The caller's side: a name of up to 300 units, a size and a buffer of
    // exactly that size (or none).
    std::vector<char16_t> name(in.u16() % 301, u'V');
    name.push_back(0);
    const uint32_t asked = in.u32() % 0x30000;
    std::vector<uint8_t> buffer(asked);
    const bool with_data = !(variant & 2);
    const uint32_t set_size = in.u32() % 0x30000;

    Answer a;
    a.command = in.u8();
    a.error = in.u8();
    a.result = in.u32();
    a.size = in.u32();
    a.attributes = in.u32();
    a.data = in.rest(&a.data_size);
    b.OnSmi(SMI_VARIABLE, [&a](uint8_t, const SMI_REG_BLOCK& block) { answer(&a, block); });

    FUZZ_CHECK(setup_variable_service());
    uint64_t got = asked;
    uint32_t attributes = 0;
    const uint64_t status = get_variable(name.data(), kGuid, &attributes, &got, with_data ? buffer.data() : nullptr);
    FUZZ_CHECK(known(status));
    if (status != VAR_NOT_HANDLED) FUZZ_CHECK(got == a.size);
    if (status == VAR_SUCCESS) FUZZ_CHECK(attributes == a.attributes);
    if (status == VAR_SUCCESS && with_data) {
        // The caller's buffer holds the start of what the firmware answered.
        uint64_t n = asked < a.size ? asked : a.size;
        if (n > a.data_size) n = a.data_size;
        FUZZ_CHECK(n == 0 || memcmp(buffer.data(), a.data, size_t(n)) == 0);
    }

    std::vector<uint8_t> value(set_size, 0x5A);
    FUZZ_CHECK(known(set_variable(name.data(), kGuid, 7, set_size, value.data())));
    FUZZ_CHECK(release_variable_service());
    FUZZ_CHECK(fuzz::NothingLeft());

    // The pre-check of kind 3 reads one setup byte through the same service.
    int32_t result = -1;
    FUZZ_CHECK(ZUVO_platform_specific_update_pre_check(3, &result) == STATUS_OK);
    FUZZ_CHECK(result >= 0 && result <= 0xFF && !(result & 2));
    FUZZ_CHECK(fuzz::NothingLeft());
    FUZZ_CHECK(a.name_terminated);
    return 0;
}
