// The board's processor as the tuning items see it: the ratio MSRs (platform
// info, flex ratio, miscellaneous enable, the two turbo ratio limit registers,
// the ring ratio limits), the overclocking mailbox at MSR 0x150, CPUID leaves
// 6 and 0xB, the graphics ratio bytes at 0xFEDC5994/0xFEDC5998, the host
// bridge's graphics registers and the AP data that the firmware publishes
// about it in VARSTORE_OCMR_SETTINGS_AP_DATA_NAME.
//
// The mailbox: a write with bit 63 set is a request (command in bits 32-39,
// domain in 40-47, sub-index in 48-55, data in 0-31). The processor answers at
// once but keeps bit 63 set for busy_reads further reads; the answer holds the
// completion code in place of the command, the parameters echoed and the data.
// Commands: 0x01 capabilities, 0x10/0x11 V/F read/write, 0x14/0x15 FIVR
// read/write, 0x1A AVX ratio offset (answers the current word; a request with
// a non-zero data word also sets it).
#pragma once

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include "sim/board.h"
#include "sim/state_io.h"

namespace sim {

// Processor MSRs.
constexpr uint32_t kMsrPlatformInfo = 0xCE;
constexpr uint64_t kPlatformInfoTurboLimitsSettable = 1ull << 28;
constexpr uint32_t kMsrOcMailbox = 0x150;
constexpr uint64_t kOcMailboxBusy = 1ull << 63;
constexpr uint32_t kMsrFlexRatio = 0x194;
constexpr uint32_t kFlexRatioBinsShift = 17;
constexpr uint32_t kFlexRatioBinsUnlimited = 7;
constexpr uint32_t kMsrMiscEnable = 0x1A0;
constexpr uint64_t kMiscEnableTurboDisabled = 1ull << 38;
constexpr uint32_t kMsrTurboRatioLimit = 0x1AD;
constexpr uint32_t kMsrEffTurboRatioLimit = 0x650;
constexpr uint32_t kMsrRingRatioLimit = 0x620;

// Mailbox completion codes of the simulated processor.
constexpr uint8_t kOcCompletionOk = 0x00;
constexpr uint8_t kOcCompletionUnknownCommand = 0x01;
constexpr uint8_t kOcCompletionUnknownDomain = 0x05;

// The graphics ratio window.
constexpr uint64_t kGraphicsRatioLimitByte = 0xFEDC5994;  // 0xFF = no limit
constexpr uint64_t kGraphicsRatioMaxByte = 0xFEDC5998;

constexpr int kProcessorCoreSlots = 8;
constexpr int kOcDomains = 6;  // 0 cores, 1 graphics, 2 ring, 4 system agent, 5 L2

struct OcDomainConfig {
    bool present = false;
    uint8_t ratio_limit = 0;     // capabilities bits 0-7
    bool overclockable = false;  // capabilities bit 8
    uint32_t vf_word = 0;        // V/F data word at reset
};

struct ProcessorConfig {
    uint8_t max_non_turbo_ratio = 36;
    bool turbo_limits_settable = true;  // MSR 0xCE bit 28
    bool turbo_disabled = false;        // MSR 0x1A0 bit 38, CPUID 6 EAX bit 1 clear
    uint8_t flex_ratio = 0;
    bool unlimited_bins = true;  // MSR 0x194 bins 7, else limited_bins
    uint8_t limited_bins = 3;
    uint8_t perf_ratio_limits[kProcessorCoreSlots] = {55, 55, 54, 54, 53, 53, 52, 52};
    uint8_t eff_ratio_limits[kProcessorCoreSlots] = {43, 43, 43, 43, 42, 42, 42, 42};
    uint8_t ring_max_ratio = 47, ring_min_ratio = 8;
    uint8_t perf_cores = 8, eff_cores = 8;  // AP data bytes 0 and 1
    uint8_t eff_min_ratio = 8;              // AP data byte 11
    uint8_t threads_per_core = 2;
    bool igd = true;
    uint8_t graphics_max_ratio = 33, graphics_ratio_limit = 0xFF;
    OcDomainConfig domains[kOcDomains] = {
        {true, 70, true, 55},                       // cores
        {true, 50, true, 0},                        // graphics
        {true, 60, true, 47},                       // ring
        {false, 0, false, 0}, {true, 0, false, 0},  // system agent
        {true, 0, false, 0},                        // L2
    };
    uint32_t fivr_word = 0x0000000C;  // Flag2 and Flag3 set
    uint32_t avx_word = 0x00000000;
};

class Processor {
public:
    Processor(Board& board, const ProcessorConfig& config);
    const ProcessorConfig& config() const { return config_; }
    // The MSR models (platform info read only, the mailbox), filed under the
    // processor: InstallProcessor's attach step.
    void Attach(Board& board);

    // Mailbox state, by domain.
    uint32_t vf_word[kOcDomains] = {};
    uint32_t fivr_word = 0;
    uint32_t avx_word = 0;
    struct Request {
        uint32_t iface;  // bits 32-63 as written, busy bit cleared
        uint32_t data;
    };
    std::vector<Request> requests;  // every request, in order
    std::vector<Request> RequestsFor(uint8_t command) const;

    // Faults: the busy bit never clears; it never clears again once
    // `requests` holds busy_from_request requests (a request that times out
    // after the ones before it went through); a command answers this
    // completion code instead; reads later than drift_after_ms after the
    // first read that saw an answer see it XORed with drift (a response that
    // changes under the check read).
    bool stuck_busy = false;
    size_t busy_from_request = SIZE_MAX;
    uint32_t busy_reads = 1;
    std::map<uint8_t, uint8_t> completion_for;
    uint64_t drift = 0;
    uint32_t drift_after_ms = 5;

    // The model's state in a board state file (firmware/board_state.h):
    // what the board keeps between commands, not its configuration.
    void SaveState(StateWriter& out) const;
    bool LoadState(StateReader& in);

private:
    uint64_t ReadMailbox();
    void WriteMailbox(uint64_t value);
    void Answer(uint32_t iface, uint32_t data);

    Board* board_;
    ProcessorConfig config_;
    uint64_t mailbox_ = 0;
    uint32_t busy_left_ = 0;
    bool answer_seen_ = true;
    uint32_t answered_at_ = 0;  // when a read first saw the answer
};

// The board's processor (sim/firmware/model_registry.h has the rule): without
// a config the one already there, or a new default one; with a config, one of
// that config, in place of the one there. Setting one up sets its MSRs, CPUID,
// graphics window and PCI graphics function (a PCI window is installed when
// there is none) and puts its AP data into the variable store when the board
// has one.
Processor* InstallProcessor(Board& board);
Processor* InstallProcessor(Board& board, const ProcessorConfig& config);
Processor* FindProcessor(Board& board);

}  // namespace sim
