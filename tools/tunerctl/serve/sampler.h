// The one worker on the board. Every period it reads the monitor's readings
// (and every few periods all items) through the BoardLink, keeps the result
// as the last sample and adds it to the history; changes asked for by the
// server are queued to it and run between two samples. Everybody else reads
// the last sample, so a slow item never holds up a page or a scrape.
#pragma once

#include <stdint.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "tools/tunerctl/serve/board_link.h"
#include "tools/tunerctl/serve/history.h"

namespace serve {

struct Sample {
    uint64_t number = 0;                                // 1 for the first sample
    int64_t time_ms = 0;                                // wall clock, milliseconds since 1970 UTC
    int64_t items_time_ms = 0;                          // when the items were last read
    nlohmann::json items = nlohmann::json::array();     // as `tunerctl list --json`
    nlohmann::json readings = nlohmann::json::array();  // as `tunerctl readings --json`
    std::vector<Reading> values;                        // the readings in base units
};

struct SamplerConfig {
    std::chrono::milliseconds period{1000};
    size_t history_rows = 600;  // ten minutes at one sample a second
    unsigned items_every = 5;   // all items every this many samples (and after a change)
};

class Sampler {
public:
    Sampler(BoardLink* board, const SamplerConfig& config);
    ~Sampler();
    Sampler(const Sampler&) = delete;
    Sampler& operator=(const Sampler&) = delete;

    // Takes the first sample before it returns, then starts the worker.
    void Start();
    // Stops the worker after its current step; queued changes are answered
    // as refused. Idempotent.
    void Stop();

    // The last sample (never null after Start).
    std::shared_ptr<const Sample> Last() const;
    nlohmann::json HistoryJson() const;
    std::string HistoryCsv() const;
    size_t HistoryRows() const;

    // Runs a change on the worker and waits for its outcome (at most
    // timeout; then 503). The items are read again right after it.
    SetOutcome Set(const SetRequest& request, std::chrono::milliseconds timeout);

private:
    struct Pending {
        SetRequest request;
        SetOutcome outcome;
        bool done = false;
    };
    void Run();
    void TakeSample(bool with_items);

    BoardLink* board_;
    SamplerConfig config_;

    mutable std::mutex mutex_;          // guards everything below
    std::condition_variable wake_;      // the worker: a change, or stop
    std::condition_variable answered_;  // the servers: a change was done
    bool stopping_ = false;
    std::deque<std::shared_ptr<Pending>> queue_;
    std::shared_ptr<const Sample> last_;
    History history_;
    uint64_t count_ = 0;
    std::thread worker_;
};

int64_t NowMs();

}  // namespace serve
