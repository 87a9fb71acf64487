// The living board's load, heat and fan model behind the sensor window.
#include "devices/climate.h"

#include <memory>

#include "devices/superio_chip.h"
#include "firmware/model_registry.h"

namespace sim {

namespace {

// The workload cycle: from its start, each stretch and its load.
struct LoadStretch {
    // Exclusive end of the stretch, counted from the start of the cycle.
    uint32_t until_ms;
    uint32_t load;  // thousandths
};
// Gives load 80 up to 29999 ms, 900 up to 59999 ms and 450 for the rest. The ends must rise, since
// LoadAt takes the first one beyond the current time.
constexpr LoadStretch kLoadCycle[] = {{30000, 80}, {60000, 900}, {kLoadCycleMs, 450}};

// Targets and time constants of the temperatures (thousandths of a degree).
constexpr int32_t kCpuIdleMc = 32000, kCpuPerLoad = 50, kCpuCoolingPerRpm = 4;
// Added to the current CPU temperature, so the package has no load term of its own.
constexpr int32_t kPackageAboveCpuMc = 3000;
// At load 900 the target is 38000 + 30 * 900 = 65000, or 65 C.
constexpr int32_t kVrmIdleMc = 38000, kVrmPerLoad = 30;
constexpr int32_t kBoardIdleMc = 30000, kBoardPerLoad = 6;
// Approach divides by tau / kClimateStepMs: 60 for the CPU, 1800 for the board. A time constant
// below one step would make that divisor zero.
constexpr int32_t kCpuTauMs = 6000, kPackageTauMs = 4000, kVrmTauMs = 40000, kBoardTauMs = 180000;
constexpr int32_t kFanTauMs = 2000;
// Smart fan curve: 30 % at 40 C, 100 % at 80 C.
constexpr int32_t kCurveLowMc = 40000, kCurveHighMc = 80000, kCurveLowPercent = 30;
constexpr uint32_t kLowSpeedPercent = 60;
constexpr uint32_t kVcoreDroopPerLoad = 40;  // mV at the input at full load
constexpr int32_t kTachJitterRpm = 8;
// A clock that jumped further than this is followed for its last stretch only.
constexpr uint32_t kLongestCatchUpMs = 2 * 3600 * 1000;

// One step of a first-order lag; the last units are taken one at a time, so
// that the value reaches its target.
int32_t Approach(int32_t value, int32_t target, int32_t tau_ms) {
    int32_t diff = target - value;
    // With tau 6000 the divisor is 60, so a gap of 6000 closes by 100 in this step.
    int32_t step = diff / (tau_ms / int32_t(kClimateStepMs));
    // A gap smaller than the divisor gives a step of 0; without this the VRM temperature could
    // stop up to 399 thousandths short.
    if (step == 0 && diff != 0) step = diff > 0 ? 1 : -1;
    return value + step;
}

int8_t Degrees(int32_t mc) {
    // Rounds halves away from zero: 40500 gives 41 and -40500 gives -41. The sign decides the
    // offset because integer division cuts towards zero.
    int32_t c = (mc >= 0 ? mc + 500 : mc - 500) / 1000;
    return int8_t(c < -128 ? -128 : c > 127 ? 127 : c);
}

// A small deterministic scatter for the tachometers: it walks through its
// 17 values seven at a time, so two steps less than 17 apart never read the
// same scatter.
int32_t Jitter(uint32_t step, int fan) {
    constexpr uint32_t kValues = 2 * kTachJitterRpm + 1;
    // Yields -8..8; for fan 0, step 0 gives -8 and step 1 gives -1.
    return int32_t((step % kValues * 7 + uint32_t(fan) * 5) % kValues) - kTachJitterRpm;
}

}  // namespace

Climate::Climate(Board& board, SensorWindow& window) : board_(&board), window_(&window) {
    // The window holds signed bytes, so 0xFB starts the model at -5000, not 251000.
    cpu_mc = int8_t(window.Raw(kSensorCpuTemp)) * 1000;
    package_mc = int8_t(window.Raw(kSensorPackageTemp)) * 1000;
    board_mc = int8_t(window.Raw(kSensorBoardTemp)) * 1000;
    vrm_mc = int8_t(window.Raw(kSensorVrmTemp)) * 1000;
    for (int f = 0; f < kClimateFanCount; ++f) {
        uint8_t at = kClimateFans[f].window_offset;
        // The tachometer's high byte comes first: 0x03, 0xE8 is 1000 rpm.
        fan_rpm[f] = int32_t(window.Raw(at)) << 8 | window.Raw(uint8_t(at + 1));
    }
    // Taken once as the no-load voltage. Publish later writes drooped values to the same register,
    // so reading it again would add droop to droop.
    vcore_idle_mv = window.Raw(kSensorVcore) * SensorWindow::StepMillivolts(kSensorVcore);
    // The model starts at the current clock, with no earlier time to catch up on.
    stepped_to = board.now_ms;
}

uint32_t Climate::LoadAt(uint32_t now) {
    // The remainder is below kLoadCycleMs, where the last stretch ends, so the loop finds a
    // stretch and the final return only completes the function.
    uint32_t in_cycle = now % kLoadCycleMs;
    for (const LoadStretch& s : kLoadCycle)
        if (in_cycle < s.until_ms) return s.load;
    return kLoadCycle[0].load;
}

uint32_t Climate::FanTarget(int fan) const {
    using namespace climate;
    const ClimateFan& f = kClimateFans[fan];
    uint32_t rpm;
    const SuperIoChip* chip = FindSuperIo(*board_);
    // Without a chip the mode falls back to smart, which also means that the manual branch can use
    // chip without a null check.
    uint8_t mode = chip ? chip->HwmRegister(f.hwm_bank, kHwmFanControlMode) : kFanModeSmart;
    if (mode == kFanModeManual) {
        // Duty 128 on the 2400 rpm header asks for 2400 * 128 / 255 = 1204 rpm.
        rpm = f.max_rpm * chip->HwmRegister(f.hwm_bank, kHwmFanDuty) / 255;
    } else {
        // Any mode other than manual follows the curve, held at its ends. At 60 C it gives 30 +
        // 20000 * 70 / 40000 = 65 %, which is 1560 rpm on the 2400 rpm header.
        int32_t t = cpu_mc < kCurveLowMc ? kCurveLowMc : cpu_mc > kCurveHighMc ? kCurveHighMc : cpu_mc;
        uint32_t percent =
            uint32_t(kCurveLowPercent + (t - kCurveLowMc) * (100 - kCurveLowPercent) / (kCurveHighMc - kCurveLowMc));
        rpm = f.max_rpm * percent / 100;
    }
    // Applies in both modes and only lowers the speed: the 2400 rpm header is capped at 1440. A
    // header with switch_bit 0 skips the register read.
    if (chip && f.switch_bit && (chip->Register(kFanSwitchDevice, kFanSwitchRegister) & f.switch_bit)) {
        uint32_t cap = f.max_rpm * kLowSpeedPercent / 100;
        if (rpm > cap) rpm = cap;
    }
    return rpm;
}

// The order matters: the CPU target uses the fan speed of the previous step, the package follows
// the CPU value just computed, and the fans react to it last. fan_rpm[0] has to be the CPU header,
// the first entry of kClimateFans.
void Climate::Step(uint32_t at) {
    int32_t load = int32_t(LoadAt(at));
    // At load 900 and 1560 rpm the target is 32000 + 45000 - 6240 = 70760.
    int32_t cpu_target = kCpuIdleMc + kCpuPerLoad * load - kCpuCoolingPerRpm * fan_rpm[0];
    cpu_mc = Approach(cpu_mc, cpu_target, kCpuTauMs);
    package_mc = Approach(package_mc, cpu_mc + kPackageAboveCpuMc, kPackageTauMs);
    vrm_mc = Approach(vrm_mc, kVrmIdleMc + kVrmPerLoad * load, kVrmTauMs);
    board_mc = Approach(board_mc, kBoardIdleMc + kBoardPerLoad * load, kBoardTauMs);
    for (int f = 0; f < kClimateFanCount; ++f) fan_rpm[f] = Approach(fan_rpm[f], int32_t(FanTarget(f)), kFanTauMs);
}

void Climate::Publish(uint32_t at) {
    window_->SetTemperature(kSensorCpuTemp, Degrees(cpu_mc));
    window_->SetTemperature(kSensorPackageTemp, Degrees(package_mc));
    window_->SetTemperature(kSensorBoardTemp, Degrees(board_mc));
    window_->SetTemperature(kSensorVrmTemp, Degrees(vrm_mc));
    uint32_t step = at / kClimateStepMs;
    for (int f = 0; f < kClimateFanCount; ++f) {
        // The scatter goes into the published reading only, so it never feeds back into the model.
        // Speeds up to 8 rpm get none, which keeps a stopped fan at 0.
        int32_t rpm = fan_rpm[f] + (fan_rpm[f] > kTachJitterRpm ? Jitter(step, f) : 0);
        window_->SetFanRpm(kClimateFans[f].window_offset, uint16_t(rpm < 0 ? 0 : rpm > 0xFFFF ? 0xFFFF : rpm));
    }
    // Load 900 takes 36 mV off the idle voltage.
    uint32_t droop = kVcoreDroopPerLoad * LoadAt(at) / 1000;
    // The values are unsigned, so a droop larger than the idle voltage must be caught before
    // subtracting.
    window_->SetInputMillivolts(kSensorVcore, vcore_idle_mv > droop ? vcore_idle_mv - droop : 0);
}

void Climate::Advance(uint32_t now) {
    // An unsigned difference stays right when the millisecond clock wraps round.
    uint32_t behind = now - stepped_to;
    if (behind > kLongestCatchUpMs) {
        // Moves the start forward so that one call runs at most 72000 steps; the skipped time is
        // not modelled.
        stepped_to = now - kLongestCatchUpMs;
        behind = kLongestCatchUpMs;
    }
    // Only whole steps run. After 250 ms two are taken, and the remaining 50 ms stay in the gap
    // between stepped_to and now for the next call.
    for (; behind >= kClimateStepMs; behind -= kClimateStepMs) {
        stepped_to += kClimateStepMs;
        Step(stepped_to);
    }
    // Uses the stepped time instead of now, so reads within the same step give the same values.
    Publish(stepped_to);
}

// The order of the fields is the file format and must match LoadState; one value is written per
// fan, so changing kClimateFans changes the format.
void Climate::SaveState(StateWriter& out) const {
    for (int32_t v : {cpu_mc, package_mc, board_mc, vrm_mc}) out.I32(v);
    for (int32_t rpm : fan_rpm) out.I32(rpm);
    out.U32(vcore_idle_mv);
    out.U32(stepped_to);
}

// Restores the model only; the window shows these values after the next Advance.
bool Climate::LoadState(StateReader& in) {
    for (int32_t* v : {&cpu_mc, &package_mc, &board_mc, &vrm_mc}) *v = in.I32();
    for (int32_t& rpm : fan_rpm) rpm = in.I32();
    vcore_idle_mv = in.U32();
    stepped_to = in.U32();
    return in.Done();
}

Climate* FindClimate(Board& board) { return board.Find<Climate>(); }

Climate* InstallClimate(Board& board) {
    // The window has to come first, because the Climate constructor takes its starting values from
    // it.
    SensorWindow* window = InstallSensorWindow(board);
    return AttachModel<Climate>(
        board, [&board, window] { return std::make_unique<Climate>(board, *window); },
        [&board, window](Climate* climate) {
            // The hook holds a plain pointer to the climate and a reference to the board, so both
            // must live as long as the window may call it.
            window->refresh = [climate, &board] { climate->Advance(board.now_ms); };
        });
}

}  // namespace sim
