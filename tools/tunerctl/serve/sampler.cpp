/*
 * Keeps a recent picture of the board in memory and passes changes to it one at a time. Start
 * takes the first sample on the calling thread, then launches Run, which serves queued changes
 * ahead of periodic samples. Set hands its request over through queue_ and sleeps on answered_
 * until Run marks it done. mutex_ is released during board calls, so readers wait only while state
 * is swapped, copied or formatted.
 */
#include "tools/tunerctl/serve/sampler.h"

namespace serve {

int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

Sampler::Sampler(BoardLink* board, const SamplerConfig& config)
    : board_(board), config_(config), history_(config.history_rows) {}

Sampler::~Sampler() { Stop(); }

void Sampler::Start() {
    TakeSample(true);
    worker_ = std::thread([this] { Run(); });
}

void Sampler::Stop() {
    {
        // Setting the flag under the lock keeps the worker from missing the wake-up between
        // testing its condition and going to sleep.
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    // Joined without holding the lock, so a change already taken can finish and report its real
    // outcome; whatever is still queued afterwards never reached the board.
    if (worker_.joinable()) worker_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& p : queue_) {
        p->outcome = {503, "the server is stopping; nothing was changed", nullptr};
        p->done = true;
    }
    queue_.clear();
    answered_.notify_all();
}

std::shared_ptr<const Sample> Sampler::Last() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return last_;
}

nlohmann::json Sampler::HistoryJson() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return history_.ToJson();
}

std::string Sampler::HistoryCsv() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return history_.ToCsv();
}

size_t Sampler::HistoryRows() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return history_.Rows();
}

// Runs on the worker (or in Start, before there is one): the only place
// besides a change where the board is read.
void Sampler::TakeSample(bool with_items) {
    auto sample = std::make_shared<Sample>();
    // Last locks mutex_ itself and the mutex is not recursive, so this has to come before the lock
    // below.
    std::shared_ptr<const Sample> previous = Last();
    sample->readings = board_->ReadReadings(&sample->values);
    if (with_items || !previous) {
        sample->items = board_->ReadItems();
        sample->items_time_ms = NowMs();
    } else {
        sample->items = previous->items;
        sample->items_time_ms = previous->items_time_ms;
    }
    sample->time_ms = NowMs();
    std::lock_guard<std::mutex> lock(mutex_);
    sample->number = ++count_;
    history_.Add(sample->time_ms, sample->values);
    last_ = std::move(sample);
}

void Sampler::Run() {
    using clock = std::chrono::steady_clock;
    auto next = clock::now() + config_.period;
    unsigned since_items = 0;
    for (;;) {
        std::shared_ptr<Pending> change;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait_until(lock, next, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_) return;
            if (!queue_.empty()) {
                change = queue_.front();
                queue_.pop_front();
            }
        }
        if (change) {
            SetOutcome outcome = board_->Set(change->request);
            // Done is set only after this sample, so a caller returning from Set finds a reading
            // taken after its change in Last.
            TakeSample(true);  // the page shows the change at once
            since_items = 0;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                change->outcome = std::move(outcome);
                change->done = true;
            }
            answered_.notify_all();
            continue;
        }
        if (clock::now() < next) continue;
        // With items_every at 5, four periodic samples reuse the previous items and the fifth
        // reads them again; a change restarts the count.
        bool with_items = ++since_items >= config_.items_every;
        if (with_items) since_items = 0;
        TakeSample(with_items);
        next += config_.period;
        // After a long stall, sample again one period from now rather than
        // catch up in a burst.
        if (next < clock::now()) next = clock::now() + config_.period;
    }
}

SetOutcome Sampler::Set(const SetRequest& request, std::chrono::milliseconds timeout) {
    // Shared with the worker, which may still write the outcome after this call has timed out and
    // returned.
    auto pending = std::make_shared<Pending>();
    pending->request = request;
    std::unique_lock<std::mutex> lock(mutex_);
    if (stopping_) return {503, "the server is stopping; nothing was changed", nullptr};
    queue_.push_back(pending);
    wake_.notify_all();
    // The lock is held again when the wait ends, so the worker cannot take the request between the
    // timeout and the search of the queue.
    if (!answered_.wait_for(lock, timeout, [&] { return pending->done; })) {
        // Still queued: take it back so that it never runs unseen. Running:
        // its outcome is only logged.
        for (auto it = queue_.begin(); it != queue_.end(); ++it)
            if (*it == pending) {
                queue_.erase(it);
                return {503, "the board did not take the change in time; nothing was changed", nullptr};
            }
        return {503, "the change is still running on the board; see the server's console for its outcome", nullptr};
    }
    return pending->outcome;
}

}  // namespace serve
