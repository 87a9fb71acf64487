// The simulated processor: ratio MSRs, the overclocking mailbox, CPUID, the
// graphics ratio window and what the firmware publishes about the cores.
#include "devices/processor.h"

#include <memory>

#include "devices/pci_ecam.h"
#include "firmware/model_registry.h"
#include "firmware/variable_store.h"

namespace sim {

namespace {

// Mailbox commands the processor serves.
constexpr uint8_t kCmdCapabilities = 0x01;
constexpr uint8_t kCmdReadVf = 0x10;
constexpr uint8_t kCmdWriteVf = 0x11;
constexpr uint8_t kCmdReadFivr = 0x14;
constexpr uint8_t kCmdWriteFivr = 0x15;
// Other bits of a write are dropped: writing 0xFF stores 0x0C.
constexpr uint32_t kFivrWritableBits = 0x0000000C;
constexpr uint8_t kCmdAvxOffset = 0x1A;

// Top bit of the request's upper half; it is stripped before the request is logged and answered.
constexpr uint32_t kIfaceBusy = 0x80000000u;

// Host bridge: device enable bit 4 turns the graphics function on.
constexpr uint32_t kHostBridgeDeviceEnable = 0x54;
constexpr uint32_t kDeviceEnableIgd = 0x10;

constexpr uint64_t kGraphicsWindowBase = 0xFEDC5000;
constexpr uint64_t kGraphicsWindowSize = 0x1000;

// The AP data variable and the bytes the firmware fills in.
constexpr char kApDataName[] = "VARSTORE_OCMR_SETTINGS_AP_DATA_NAME";
constexpr char kOcmrGuid[] = "A3A3B874-7636-4182-BA1E-F52C584494E3";
// Size given to the variable when it has to be created; the offsets below must lie inside it.
constexpr uint32_t kApDataSize = 0x100;
constexpr uint32_t kApPerfCores = 0x00;
constexpr uint32_t kApEffCores = 0x01;
// One byte per core slot from here, so core 3 is at 0x05.
constexpr uint32_t kApPerfDefaultRatio = 0x02;  // + core
constexpr uint32_t kApEffMinRatio = 0x0B;

// Packs slot 0 into the lowest byte by starting from the last slot: ratios 0x35, 0x34 and then
// zeroes give 0x3435.
uint64_t RatioBytes(const uint8_t (&ratios)[kProcessorCoreSlots]) {
    uint64_t v = 0;
    for (int k = kProcessorCoreSlots - 1; k >= 0; --k) v = v << 8 | ratios[k];
    return v;
}

void PublishApData(Board& board, const ProcessorConfig& c) {
    VariableStore* store = FindVariableStore(board);
    // Without a variable store nothing is published, so the store has to be installed before the
    // processor.
    if (!store) return;
    std::u16string name = Utf16(kApDataName);
    FirmwareGuid guid = Guid(kOcmrGuid);
    // Creates the variable only when missing; in an existing one, just the fields below are
    // overwritten.
    if (!store->Find(name, guid)) store->Set(name, guid, std::vector<uint8_t>(kApDataSize, 0));
    store->WriteField(name, guid, kApPerfCores, 1, c.perf_cores);
    store->WriteField(name, guid, kApEffCores, 1, c.eff_cores);
    for (int k = 0; k < kProcessorCoreSlots; ++k)
        store->WriteField(name, guid, kApPerfDefaultRatio + k, 1, c.perf_ratio_limits[k]);
    store->WriteField(name, guid, kApEffMinRatio, 1, c.eff_min_ratio);
}

}  // namespace

Processor::Processor(Board& board, const ProcessorConfig& config) : board_(&board), config_(config) {
    const ProcessorConfig& c = config_;
    board_->msrs[kMsrPlatformInfo] =
        uint64_t(c.max_non_turbo_ratio) << 8 | (c.turbo_limits_settable ? kPlatformInfoTurboLimitsSettable : 0);
    // The bin count is masked to 3 bits below, so a limited count above 7 would lose its upper
    // bits.
    uint32_t bins = c.unlimited_bins ? kFlexRatioBinsUnlimited : c.limited_bins;
    board_->msrs[kMsrFlexRatio] = uint64_t(c.flex_ratio) << 8 | uint64_t(bins & 7) << kFlexRatioBinsShift;
    board_->msrs[kMsrMiscEnable] = c.turbo_disabled ? kMiscEnableTurboDisabled : 0;
    board_->msrs[kMsrTurboRatioLimit] = RatioBytes(c.perf_ratio_limits);
    board_->msrs[kMsrEffTurboRatioLimit] = RatioBytes(c.eff_ratio_limits);
    // Minimum ratio from bit 8 up, maximum in the low byte.
    board_->msrs[kMsrRingRatioLimit] = uint64_t(c.ring_min_ratio) << 8 | c.ring_max_ratio;
    // Working copies: mailbox writes change these words, while config_ keeps the starting values.
    for (int d = 0; d < kOcDomains; ++d) vf_word[d] = c.domains[d].vf_word;
    fivr_word = c.fivr_word;
    avx_word = c.avx_word;

    // CPUID 6: EAX bit 1 turbo available. 0xB: threads of a core (sub-leaf 0)
    // and of the package (sub-leaf 1) in EBX.
    board_->cpuid[{6, 0}] = {c.turbo_disabled ? 0u : 0x2u, 0, 0, 0};
    // Efficiency cores count one thread each: 8 performance cores with 2 threads plus 8 efficiency
    // cores make 24.
    uint32_t logical = uint32_t(c.threads_per_core) * c.perf_cores + c.eff_cores;
    board_->cpuid[{0xB, 0}] = {1, c.threads_per_core, 0x100, 0};
    board_->cpuid[{0xB, 1}] = {6, logical, 0x201, 0};

    Region& window = board_->EnsureRegion(kGraphicsWindowBase, kGraphicsWindowSize, "graphics ratio window", 0, this);
    // The byte constants are physical addresses, so the window base is taken off to index the
    // region.
    window.bytes[kGraphicsRatioLimitByte - kGraphicsWindowBase] = c.graphics_ratio_limit;
    window.bytes[kGraphicsRatioMaxByte - kGraphicsWindowBase] = c.graphics_max_ratio;

    // The PCI space must exist before the graphics function can be switched. One installed earlier
    // is reused, but its graphics presence is overridden by this configuration.
    PciEcam* pci = FindPciEcam(*board_);
    if (!pci) pci = InstallPciEcam(*board_);
    pci->SetIgdPresent(c.igd);
    uint32_t deven = pci->Read32(0, 0, kHostBridgeDeviceEnable);
    // Changes only the graphics bit and keeps the others: the default 0x19 becomes 0x09 without
    // graphics.
    pci->Write32(0, 0, kHostBridgeDeviceEnable, c.igd ? deven | kDeviceEnableIgd : deven & ~kDeviceEnableIgd);

    PublishApData(*board_, c);
}

// Matches on the low byte of the interface word, so requests for all domains of a command are
// returned in the order they came.
std::vector<Processor::Request> Processor::RequestsFor(uint8_t command) const {
    std::vector<Request> out;
    for (const Request& r : requests)
        if ((r.iface & 0xFF) == command) out.push_back(r);
    return out;
}

// Busy is added to the returned copy only, so the stored answer survives until a read gets past
// the busy checks.
uint64_t Processor::ReadMailbox() {
    uint64_t v = mailbox_;
    // The size counts accepted requests. With busy_from_request at 2, the second request is still
    // taken and logged, but its answer can no longer be read.
    if (stuck_busy || requests.size() >= busy_from_request) return v | kOcMailboxBusy;
    // Counts reads, not time: with busy_reads at 3, three reads say busy and the fourth gives the
    // answer.
    if (busy_left_) {
        --busy_left_;
        return v | kOcMailboxBusy;
    }
    // The drift delay runs from the first read that sees the answer, not from the request.
    if (!answer_seen_) {
        answer_seen_ = true;
        answered_at_ = board_->now_ms;
    }
    // Flips bits in the returned value only; mailbox_ stays intact. A drift of 0 turns this off.
    if (drift && board_->now_ms - answered_at_ > drift_after_ms) v ^= drift;
    return v;
}

void Processor::WriteMailbox(uint64_t value) {
    if (!(value & kOcMailboxBusy)) {
        mailbox_ = value;  // a plain write only leaves its bits
        return;
    }
    // busy_left_ falls only through reads, so a second request without enough reads in between is
    // dropped and not logged.
    if (stuck_busy || busy_left_ || requests.size() >= busy_from_request) return;  // a request while busy is lost
    uint32_t iface = uint32_t(value >> 32) & ~kIfaceBusy;
    uint32_t data = uint32_t(value);
    // Logged before it is answered, so requests that end in an error completion are in the list
    // too.
    requests.push_back({iface, data});
    Answer(iface, data);
}

void Processor::Answer(uint32_t iface, uint32_t data) {
    // Interface word 0x00000210 is command 0x10 for domain 2.
    uint8_t command = uint8_t(iface);
    uint8_t domain = uint8_t(iface >> 8);
    uint8_t completion = kOcCompletionOk;
    uint32_t answer = 0;
    // The range check comes first, as it guards the index into domains and, in the cases below,
    // into vf_word.
    bool known_domain = domain < kOcDomains && config_.domains[domain].present;
    switch (command) {
    // The answer is the ratio limit with bit 8 as the overclocking flag: limit 0x55 gives 0x155
    // when allowed.
    case kCmdCapabilities:
        if (!known_domain)
            completion = kOcCompletionUnknownDomain;
        else
            answer = config_.domains[domain].ratio_limit | (config_.domains[domain].overclockable ? 0x100u : 0u);
        break;
    case kCmdReadVf:
        if (!known_domain)
            completion = kOcCompletionUnknownDomain;
        else
            answer = vf_word[domain];
        break;
    // A successful write answers with data 0, not with the stored word.
    case kCmdWriteVf:
        if (!known_domain)
            completion = kOcCompletionUnknownDomain;
        else
            vf_word[domain] = data;
        break;
    case kCmdReadFivr: answer = fivr_word; break;
    case kCmdWriteFivr: fivr_word = data & kFivrWritableBits; break;
    // Returns the word from before the request. Data 0 is a plain read, so this command cannot set
    // the word to 0.
    case kCmdAvxOffset:
        answer = avx_word;
        if (data != 0) avx_word = data;
        break;
    default: completion = kOcCompletionUnknownCommand;
    }
    // A forced completion is applied after the switch, so a write command has already changed its
    // word even though the caller sees the forced code.
    auto fault = completion_for.find(command);
    if (fault != completion_for.end()) {
        completion = fault->second;
        answer = 0;
    }
    // The completion code replaces the command byte while the domain and upper bits stay: request
    // 0x00000210 comes back as 0x00000200 plus the code, with the answer in the lower half.
    mailbox_ = uint64_t((iface & 0xFFFFFF00u) | completion) << 32 | answer;
    busy_left_ = busy_reads;
    // Restarts the drift delay for the new answer.
    answer_seen_ = false;
}

// The request log, the fault settings such as stuck_busy and the MSR values are not written here.
void Processor::SaveState(StateWriter& out) const {
    for (uint32_t w : vf_word) out.U32(w);
    out.U32(fivr_word);
    out.U32(avx_word);
    out.U64(mailbox_);
    out.U32(busy_left_);
    out.Bool(answer_seen_);
    out.U32(answered_at_);
    const uint8_t* window = board_->Phys(kGraphicsWindowBase, kGraphicsWindowSize);
    out.Raw(window, kGraphicsWindowSize);
}

// Must read in the order SaveState writes. The fields are replaced as they are read, before the
// result is known.
bool Processor::LoadState(StateReader& in) {
    for (uint32_t& w : vf_word) w = in.U32();
    fivr_word = in.U32();
    avx_word = in.U32();
    mailbox_ = in.U64();
    busy_left_ = in.U32();
    answer_seen_ = in.Bool();
    answered_at_ = in.U32();
    in.Raw(board_->Phys(kGraphicsWindowBase, kGraphicsWindowSize), kGraphicsWindowSize);
    return in.Done();
}

// The handlers capture this, so the model must stay at the same address while they are registered.
void Processor::Attach(Board& board) {
    // Platform info is read only.
    board.OnMsr(kMsrPlatformInfo, {nullptr, [](uint32_t, uint64_t) {}}, this);
    board.OnMsr(kMsrOcMailbox,
                {[this](uint32_t) { return ReadMailbox(); }, [this](uint32_t, uint64_t v) { WriteMailbox(v); }}, this);
}

Processor* InstallProcessor(Board& board) {
    // A processor already there is returned unchanged, with its mailbox state and log.
    if (Processor* existing = FindProcessor(board)) return existing;
    return InstallProcessor(board, ProcessorConfig());
}

Processor* InstallProcessor(Board& board, const ProcessorConfig& config) {
    // The handlers are registered on the pointer handed in here and not in the constructor,
    // because they must refer to the installed model.
    return ConfigureModel<Processor>(
        board, [&board](Processor* processor) { processor->Attach(board); }, board, config);
}

Processor* FindProcessor(Board& board) { return board.Find<Processor>(); }

}  // namespace sim
