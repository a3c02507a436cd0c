/*
 * Carries key values from the thread that delivers them to the threads inside run(), through one
 * queue per manager. The reader and its managers share one State, whose mutex guards the settings,
 * counters and queues, and whose condition variable wakes run loops and wait_running(). open()
 * lists a manager's queue, deliver() copies a value into each listed queue, and run() takes values
 * out one by one. The callback is stored without the lock, so it must be registered before run()
 * starts.
 */
#include "platform/sim/sim_hid_reader.h"

#include <algorithm>

namespace tessel_platform::sim {

namespace {

// Guarded by State::mutex. `stopping` is a request to the loop, while `running` tells that run()
// has been entered and not yet left; run() clears both on its way out.
struct Queue {
    std::deque<HidValue> values;
    bool stopping = false;
    bool running = false;
};

}  // namespace

// Held through shared pointers, so a manager can outlive the reader that made it.
struct SimHidReader::State {
    mutable std::mutex mutex;
    mutable std::condition_variable cv;
    HidAccess access = HidAccess::Granted;
    bool create_fails = false;
    std::int32_t open_result = 0;
    std::size_t access_checks = 0;
    std::size_t open_attempts = 0;
    nlohmann::json last_matching;
    // Not owned: each pointer leads into a manager, whose destructor calls close() to take it out
    // before the queue is gone.
    std::vector<Queue*> open;  // queues of the open managers
};

namespace {

class SimHidManager final : public HidManager {
  public:
    explicit SimHidManager(std::shared_ptr<SimHidReader::State> state) : state_(std::move(state)) {}
    ~SimHidManager() override { close(); }

    void set_device_matching(const nlohmann::json& matching) override {
        std::lock_guard lock(state_->mutex);
        state_->last_matching = matching;
    }

    void register_input_value_callback(InputValueCallback callback) override {
        callback_ = std::move(callback);
    }

    std::int32_t open() override {
        std::lock_guard lock(state_->mutex);
        // Counted before the result is looked at, so failed attempts count too.
        ++state_->open_attempts;
        if (state_->open_result != 0) return state_->open_result;
        // A second open() must not list the queue twice, or each value would reach the callback
        // twice.
        if (std::find(state_->open.begin(), state_->open.end(), &queue_) == state_->open.end())
            state_->open.push_back(&queue_);
        return 0;
    }

    void run() override {
        std::unique_lock lock(state_->mutex);
        queue_.running = true;
        state_->cv.notify_all();
        for (;;) {
            state_->cv.wait(lock, [&] { return queue_.stopping || !queue_.values.empty(); });
            // A stop wins over waiting values: with two still queued, neither is handed out now,
            // and they stay until close() or another run().
            if (queue_.stopping) break;
            HidValue value = queue_.values.front();
            queue_.values.pop_front();
            // The callback runs unlocked because it may call stop() or deliver(), which take this
            // same non-recursive mutex.
            lock.unlock();
            if (callback_) callback_(value);
            lock.lock();
        }
        queue_.running = false;
        // Cleared only at the end, so a stop() that came before run() still counts and makes it
        // return at once; afterwards the manager can run again.
        queue_.stopping = false;
        state_->cv.notify_all();
    }

    void stop() override {
        std::lock_guard lock(state_->mutex);
        queue_.stopping = true;
        state_->cv.notify_all();
    }

    void close() override {
        std::lock_guard lock(state_->mutex);
        std::erase(state_->open, &queue_);
        queue_.values.clear();
    }

  private:
    std::shared_ptr<SimHidReader::State> state_;
    InputValueCallback callback_;
    Queue queue_;
};

}  // namespace

SimHidReader::SimHidReader() : state_(std::make_shared<State>()) {}
SimHidReader::~SimHidReader() = default;

void SimHidReader::set_access(HidAccess access) {
    std::lock_guard lock(state_->mutex);
    state_->access = access;
}

void SimHidReader::set_create_fails(bool fails) {
    std::lock_guard lock(state_->mutex);
    state_->create_fails = fails;
}

void SimHidReader::set_open_result(std::int32_t code) {
    std::lock_guard lock(state_->mutex);
    state_->open_result = code;
}

void SimHidReader::deliver(const HidValue& value) {
    std::lock_guard lock(state_->mutex);
    for (Queue* queue : state_->open)
        queue->values.push_back(value);
    state_->cv.notify_all();
}

void SimHidReader::press(std::uint32_t usage) {
    deliver({.element = HidElement{7, usage}, .integer_value = 1});
}

void SimHidReader::release(std::uint32_t usage) {
    deliver({.element = HidElement{7, usage}, .integer_value = 0});
}

void SimHidReader::end_run_loops() {
    std::lock_guard lock(state_->mutex);
    // Idle managers are passed over, since a stop left on one would end its next run()
    // immediately.
    for (Queue* queue : state_->open)
        if (queue->running) queue->stopping = true;
    state_->cv.notify_all();
}

std::size_t SimHidReader::access_checks() const {
    std::lock_guard lock(state_->mutex);
    return state_->access_checks;
}

std::size_t SimHidReader::open_attempts() const {
    std::lock_guard lock(state_->mutex);
    return state_->open_attempts;
}

std::size_t SimHidReader::running() const {
    std::lock_guard lock(state_->mutex);
    return static_cast<std::size_t>(std::count_if(state_->open.begin(), state_->open.end(),
                                                  [](const Queue* q) { return q->running; }));
}

nlohmann::json SimHidReader::last_matching() const {
    std::lock_guard lock(state_->mutex);
    return state_->last_matching;
}

bool SimHidReader::wait_running(std::size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(state_->mutex);
    // True at once if enough loops already run, otherwise checked again on each wake-up, such as
    // the one run() sends on entry; false if the limit passes first.
    return state_->cv.wait_for(lock, limit, [&] {
        return static_cast<std::size_t>(std::count_if(state_->open.begin(), state_->open.end(),
                                                      [](const Queue* q) { return q->running; })) >=
               count;
    });
}

HidAccess SimHidReader::check_listen_access() {
    std::lock_guard lock(state_->mutex);
    ++state_->access_checks;
    return state_->access;
}

std::unique_ptr<HidManager> SimHidReader::create_manager() {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->create_fails) return nullptr;
    }
    return std::make_unique<SimHidManager>(state_);
}

}  // namespace tessel_platform::sim
