// Log lines written from the event-tap thread. The log file is opened, appended to and closed
// for every line; doing that inside the tap callback would make a key press wait for the disk,
// and the system disables taps that take too long. So the program hands these lines to a
// writer thread through a fixed ring of slots (nothing is allocated on the tap thread); tests
// and the scenario runner write them at once, so that they stay in order with other effects.
//
// Waking a thread costs the tap a system call, so the tap never wakes the writer for a line: the
// writer drains the ring on its own short cadence, and is woken only when the ring fills past
// half, or for the first line after it went to sleep for want of lines. Nor does the tap take a
// lock: one atomic add hands a line over.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string_view>
#include <thread>

#include "platform/clock.h"

namespace tessel_lib::engine {

class DeferredLog {
  public:
    using Writer = std::function<void(std::string_view message)>;

    DeferredLog(tessel_platform::Clock& clock, Writer writer)
        : clock_(clock), writer_(std::move(writer)) {}
    // Writes what is queued, then ends the writer thread.
    ~DeferredLog();

    // Queues a copy of `message` (cut to kSlotBytes at a character boundary); a line that finds the
    // ring full is dropped rather than making the tap wait. One thread pushes: the event tap's.
    void push(std::string_view message);
    // Writes everything queued so far on the calling thread (tests).
    void flush();

    // Room for a cadence's lines even when every key press is matched and keys come a few
    // hundred microseconds apart (auto-typing, a held key's repeats).
    static constexpr std::size_t kSlots = 128;
    static constexpr std::size_t kSlotBytes = 480;
    // The ring passes this many lines only when lines come faster than the cadence drains them.
    static constexpr std::size_t kWakeAt = kSlots / 2;
    static constexpr tessel_platform::Duration kCadence = std::chrono::milliseconds(20);
    // Cadences without a line before the writer sleeps until it is woken.
    static constexpr int kIdleCadences = 50;

  private:
    struct Slot {
        std::size_t size = 0;
        std::array<char, kSlotBytes> text;
    };
    static std::size_t cut_size(std::string_view message);
    void run();
    // Writes the queued lines; true when there was any.
    bool drain();
    bool write_one();  // with drain_mutex_ held
    // True when a line came after all; false when the writer may sleep until it is woken.
    bool fall_asleep();

    tessel_platform::Clock& clock_;
    Writer writer_;
    tessel_platform::Wakeup wake_;
    std::mutex drain_mutex_;  // one reader of the ring at a time (the writer thread, flush)
    std::array<Slot, kSlots> ring_;
    // Lines pushed and lines written, counted from the start; only the pusher moves pushed_ and
    // only a reader moves written_, so the tap thread takes no lock. The slot of a line is its
    // number modulo kSlots, and a line's slot is reused only after the line is written.
    std::atomic<std::size_t> pushed_{0};
    std::atomic<std::size_t> written_{0};
    // The writer waits for a wake-up instead of the cadence. It and pushed_ are changed with
    // sequentially consistent operations on both sides, so that either the writer sees the line
    // that came as it fell asleep, or the pusher sees it asleep and wakes it.
    std::atomic<bool> asleep_{false};
    std::atomic<bool> stopping_{false};
    bool started_ = false;  // the pusher's
    std::thread thread_;
};

}  // namespace tessel_lib::engine
