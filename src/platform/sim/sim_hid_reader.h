// The simulated HID reader: Input Monitoring access that a test grants or takes away, managers
// that open (or fail to open with a given code) and run a run loop on the reading thread, and
// key values that a test delivers to every open manager. Values are queued and handed to the
// callback on the thread inside run(), as the system's run loop does.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/hid_reader.h"

namespace tessel_platform::sim {

class SimHidReader final : public HidReader {
  public:
    SimHidReader();
    ~SimHidReader() override;

    void set_access(HidAccess access);
    // While set, create_manager() fails.
    void set_create_fails(bool fails);
    // What open() answers from now on (0 opens).
    void set_open_result(std::int32_t code);

    // Queues `value` for every open manager.
    void deliver(const HidValue& value);
    // A key of the keyboard page pressed (value 1) or released (value 0).
    void press(std::uint32_t usage);
    void release(std::uint32_t usage);
    // Makes every running run loop return, as when the system ends it.
    void end_run_loops();

    std::size_t access_checks() const;
    std::size_t open_attempts() const;
    std::size_t running() const;
    nlohmann::json last_matching() const;
    // Waits (in real time, at most `limit`) until `count` managers run their run loop.
    bool wait_running(std::size_t count, std::chrono::milliseconds limit) const;

    HidAccess check_listen_access() override;
    std::unique_ptr<HidManager> create_manager() override;

    struct State;

  private:
    std::shared_ptr<State> state_;
};

}  // namespace tessel_platform::sim
