/*
 * Turns the flash module's progress records into a one-line status on stderr. Start must come
 * first, since it sets the total and the baselines that Record compares against. Record then
 * derives phase, region and offset from each record and has Show redraw, while the amount done
 * comes from the bound block counter, which counts down. Finish prints the last state and silences
 * the bar until the next Start.
 */
#include "tools/zuvoflash/progress.h"

#include <cstdio>
#include <cstring>

#include "tools/common/board_layout.h"

#if defined(_WIN32)
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

namespace zuvoflash {

namespace {

constexpr uint8_t kErase = 0x22;
constexpr uint8_t kWrite = 0x23;

// Rounds up, so a part one byte longer than a block counts as two.
uint32_t Blocks(uint32_t size) { return (size + tools::kBlockSize - 1) / tools::kBlockSize; }

// Rounds to the nearest second, so 59.6 gives "1:00"; minutes run past 60 because there is no
// hours field.
std::string Clock(double seconds) {
    unsigned s = unsigned(seconds + 0.5);
    char text[16];
    std::snprintf(text, sizeof text, "%u:%02u", s / 60, s % 60);
    return text;
}

}  // namespace

void Progress::Start(uint32_t total, const tools::UpdateScope& scope) {
    tty_ = isatty(fileno(stderr)) != 0;
    total_ = total;
    shown_ = -1;
    records_ = 0;
    stopped_ = false;
    phase_ = "start";
    region_.clear();
    // No record offset should equal this before the first write, so an early erase is not taken
    // for a verify.
    last_write_offset_ = 0xFFFFFFFF;
    start_ = std::chrono::steady_clock::now();
    SimFlashCounters c = {};
    c.size = sizeof c;
    if (sim_ && sim_->counters(&c)) ignored_at_start_ = c.ignored;
    // The order in which an update goes through the flash, for the blocks
    // that need no writing (their records name no offset of their own).
    order_.clear();
    for (const tools::UpdatedPart& p : tools::UpdatedParts(scope))
        order_.push_back({tools::kRegions[p.region].name, Blocks(p.size)});
    Show(true);
}

uint32_t Progress::Done() const {
    uint32_t left = block_count_ ? *block_count_ : 0;
    // A count above the total would wrap the unsigned subtraction, so it reads as nothing done.
    return left > total_ ? 0 : total_ - left;
}

// Walks the parts in update order: with parts of 10 and 20 blocks, 12 done leaves 2 in the second
// part.
const char* Progress::RegionByCount(uint32_t done) const {
    for (const auto& row : order_) {
        if (done < row.second) return row.first;
        done -= row.second;
    }
    return order_.empty() ? "" : order_.back().first;
}

uint32_t Progress::FlashRequests() const {
    SimFlashCounters c = {};
    c.size = sizeof c;
    return sim_ && sim_->counters(&c) ? c.requests : 0;
}

void Progress::Record(const FLASH_PROGRESS& r) {
    ++records_;
    if (!stopped_ && sim_) {
        SimFlashCounters c = {};
        c.size = sizeof c;
        // Requests dropped by the board: the flash no longer answers.
        if (sim_->counters(&c) && c.ignored > ignored_at_start_) {
            stopped_ = true;
            phase_ = "stopped";
            Show(true);
        }
    }
    if (!stopped_) {
        // A record identical to the previous one means the block needed no erase or write, which
        // becomes "compare" below.
        bool repeat = std::memcmp(&r, &last_, sizeof r) == 0;
        if (r.command == kErase && !repeat) {
            phase_ = r.offset == last_write_offset_ ? "verify" : "erase";
            offset_ = r.offset;
        } else if (r.command == kWrite && !repeat) {
            phase_ = "write";
            offset_ = r.offset;
            last_write_offset_ = r.offset;
        } else if (r.command == kErase || r.command == kWrite) {
            phase_ = "compare";
        }
        const tools::Region* at = tools::RegionAt(offset_);
        // While comparing, offset_ still holds an earlier block's address, so the region comes
        // from the count instead.
        region_ = phase_ == "compare" ? RegionByCount(Done()) : at ? at->name : "";
        last_ = r;
        Show(false);
    }
    // Runs even after a stop, so interrupt handling continues.
    if (on_record) on_record();
}

std::string Progress::Where() const {
    uint32_t done = Done();
    int percent = total_ ? int(uint64_t(done) * 100 / total_) : 0;
    char text[160];
    std::snprintf(text, sizeof text, "%d %% (block %u of %u, %s in %s at 0x%06X)", percent, done, total_,
                  phase_.c_str(), region_.empty() ? "-" : region_.c_str(), offset_);
    return text;
}

void Progress::Show(bool force) {
    if (!total_) return;
    uint32_t done = Done();
    int percent = int(uint64_t(done) * 100 / total_);
    // On a terminal the bar follows every percent; in a log every tenth.
    int step = tty_ ? percent : percent / 10 * 10;
    // In a log 37 % becomes step 30, so nothing prints until 40 unless forced.
    if (step == shown_ && !force) return;
    shown_ = step;
    const int width = 30;
    int filled = percent * width / 100;
    std::string bar(size_t(filled), '#');
    bar.append(size_t(width - filled), '.');
    // The estimate assumes a steady rate: 10 s for 200 of 800 blocks leaves about 30 s.
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    std::string timing = Clock(elapsed) + " elapsed";
    if (stopped_)
        timing += ", stopped: the flash no longer answers";
    else if (done > 0 && done < total_)
        timing += ", about " + Clock(elapsed * (total_ - done) / done) + " left";
    char line[240];
    std::snprintf(line, sizeof line, "[%s] %3d%%  %u/%u blocks  %-7s %-26s 0x%06X  %s", bar.c_str(), percent, done,
                  total_, phase_.c_str(), region_.c_str(), offset_, timing.c_str());
    // The terminal form returns to column 0 and clears the leftovers of a longer previous line.
    std::fprintf(stderr, tty_ ? "\r%s\033[K" : "%s\n", line);
    std::fflush(stderr);
}

void Progress::Finish() {
    // After a stop the phase stays "stopped" rather than turning into "done".
    if (total_ && !stopped_) {
        phase_ = "done";
        Show(true);
    }
    if (total_ && tty_) std::fputc('\n', stderr);
    // Zero makes Show return early and a second Finish print nothing.
    total_ = 0;
}

}  // namespace zuvoflash
