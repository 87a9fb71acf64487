// The firmware's SMI flash service: per-call setup of the flash window, the
// data buffer and the request block, the requests 0x20-0x24 with their
// progress record and side channels, and the ClearNV request.
#include "flashmod/flash_service.h"

#include "flashmod/block_count.h"
#include "flashmod/module_state.h"
#include "platform/bytes.h"
#include "platform/cmos.h"
#include "platform/hw.h"

namespace flashmod {

namespace {

FlashServiceState& fs() { return g_module.flash; }

FLASH_REQUEST* request() { return reinterpret_cast<FLASH_REQUEST*>(fs().request.map.linear); }

// Every flash request carries the request block's address in word 1.
void raise_flash(uint8_t command) {
    SMI_REG_BLOCK regs = {};
    regs.word[1] = uint32_t(fs().request.phys);
    raise_smi(command, regs);
}

// The error byte is preset to FLASH_NO_ANSWER: the firmware overwrites it
// with its answer, so a request it left unanswered reads as failed rather
// than as the previous request's answer.
void fill_request(uint32_t offset, uint32_t count) {
    FLASH_REQUEST* r = request();
    r->buffer_low = uint32_t(fs().data.phys);
    r->buffer_high = fs().high_word;
    r->offset = offset;
    r->count = count;
    r->error = FLASH_NO_ANSWER;
}

// Read, erase and write: the request filled, the command byte on port 0xE0,
// the SMI; answers the firmware's error byte. post_on_error goes to the POST
// port when that byte is nonzero (0: nothing).
uint8_t send_range_request(uint8_t command, uint32_t offset, uint32_t count, uint8_t post_on_error) {
    fill_request(offset, count);
    WritePortByte(kCommandPort, command);
    raise_flash(command);
    const uint8_t error = request()->error;
    if (error && post_on_error) post(post_on_error);
    return error;
}

void progress_range(uint8_t command, uint32_t offset, uint32_t count) {
    g_module.progress.offset = offset;
    g_module.progress.count = count;
    g_module.progress.command = command;
}

void progress_buffer(uint8_t command) {
    g_module.progress.buffer = uint32_t(fs().data.phys);
    g_module.progress.command = command;
}

// A read, erase or write must fit the data buffer.
bool request_fits(uint32_t count) { return fs().ready && count <= kFlashDataBufferSize; }

constexpr uint8_t kNotSent = 0xFF;

}  // namespace

uint32_t setup_flash_service() {
    set_message(MSG_DRIVER_SHELL_ERROR);
    if (fs().ready) release_flash_service();

    FlashServiceState& f = fs();
    PhysBuffer window = {};
    window.phys = kFlashWindowPhys;
    bool ok = map_existing(&window, kFlashSize);
    f.window = window.map;
    ok = ok && setup_capsule_buffers();
    if (ok) {
        // The firmware's own buffers when it published them, else ours.
        const BufferSlot slots[] = {
            {&f.data, kAsfhData, kFlashDataBufferSize},
            {&f.request, kAsfhRequest, kFlashRequestSize},
        };
        ok = setup_buffers(slots, 2, g_module.capsule.asfh.block.linear);
    }
    if (!ok) {
        release_flash_service();
        return ERR_DRIVER;
    }
    f.high_word = 0;
    f.ready = true;
    return STATUS_OK;
}

void release_flash_service() {
    FlashServiceState& f = fs();
    release_mapping(&f.window);
    release_buffer(&f.data);
    release_buffer(&f.request);
    f.high_word = 0;
    f.ready = false;
}

void flash_enable() {
    if (!fs().ready || validating()) return;
    progress_buffer(SMI_FLASH_ENABLE);
    raise_flash(SMI_FLASH_ENABLE);
    report_progress();
}

void flash_disable() {
    WriteCmosByte(kCmosFlashActive, 0);
    if (!fs().ready || validating()) return;
    progress_buffer(SMI_FLASH_DISABLE);
    report_progress();
    raise_flash(SMI_FLASH_DISABLE);
}

uint8_t flash_read(uint32_t offset, uint32_t count) {
    if (!request_fits(count)) return kNotSent;
    progress_range(SMI_FLASH_READ, offset, count);
    report_progress();
    FillBytes(fs().data.map.linear, 0, count);
    return send_range_request(SMI_FLASH_READ, offset, count, 0);
}

uint8_t flash_erase(uint32_t offset, uint32_t count) {
    if (validating()) return 0;
    if (!request_fits(count)) return kNotSent;
    progress_range(SMI_FLASH_ERASE, offset, count);
    report_progress();
    return send_range_request(SMI_FLASH_ERASE, offset, count, POST_ERASE_ERROR);
}

uint8_t flash_write(uint32_t offset, uint32_t count, const uint8_t* source) {
    if (validating()) {
        blocks_add(1);
        return 0;
    }
    if (!request_fits(count) || !source) return kNotSent;
    block_done();
    uint8_t* data = fs().data.map.linear;
    CopyBytes(data, source, count);
    uint32_t sum = 0;
    for (uint32_t i = 0; i + 4 <= count; i += 4) sum += LoadDword(data + i);
    progress_range(SMI_FLASH_WRITE, offset, count);
    g_module.progress.checksum = ~sum;
    report_progress();
    return send_range_request(SMI_FLASH_WRITE, offset, count, POST_WRITE_ERROR);
}

uint8_t flash_clear_nv() {
    if (!fs().ready) return kNotSent;
    static const char kClearNv[8] = {'C', 'l', 'e', 'a', 'r', 'N', 'V', 0};
    CopyBytes(fs().data.map.linear, kClearNv, sizeof kClearNv);
    fill_request(0, 0);
    raise_flash(SMI_FLASH_READ);
    return request()->error;
}

void flash_set_high_word(uint32_t value) { fs().high_word = value; }

void report_progress() {
    if (g_module.callback != 0) SEG32_CALLBACK(g_module.callback, g_module.progress);
}

const uint8_t* flash_window() { return fs().ready ? fs().window.linear : nullptr; }

uint8_t* flash_data_buffer() { return fs().ready ? fs().data.map.linear : nullptr; }

}  // namespace flashmod
