// Recording stand-ins for the shell services, for tests: events are kept in order, and
// the "main thread" is whichever thread calls run_posted().
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/shell.h"

namespace tessel_platform::sim {

struct SentEvent {
    std::string window;  // empty for every window
    std::string event;
    nlohmann::json payload;
    bool operator==(const SentEvent&) const = default;
};

class RecordingEmitter final : public EventEmitter {
  public:
    void emit_all(std::string_view event, const nlohmann::ordered_json& payload) override;
    void emit_to(std::string_view window, std::string_view event,
                 const nlohmann::ordered_json& payload) override;
    std::vector<SentEvent> take();
    std::vector<SentEvent> events() const;

  private:
    mutable std::mutex mutex_;
    std::vector<SentEvent> events_;
};

class QueuedMainThread final : public MainThread {
  public:
    // The constructing thread is the main thread until adopt() is called elsewhere.
    QueuedMainThread();
    void adopt();
    bool post(std::function<void()> fn) override;
    bool post_and_wait(std::function<void()> fn) override;
    bool is_main_thread() const override;
    // Runs every queued closure (including those queued meanwhile); returns how many ran.
    std::size_t run_posted();
    // After close(), posts fail and their closures are dropped.
    void close();

  private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> queue_;
    std::thread::id main_id_;
    bool closed_ = false;
};

}  // namespace tessel_platform::sim
