// Scroll-wheel events: the direction per device kind (continuous devices such as trackpads on
// one side, wheels that scroll in line steps on the other) against the system's single
// natural-scrolling setting, smooth wheel scrolling in small pixel steps, the scroll test, and
// the check for another scroll-direction utility so that a direction is never reversed twice.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

#include "engine/records.h"
#include "platform/events.h"
#include "platform/process.h"

namespace tessel_lib::engine {

class Engine;
struct CompiledConfig;
struct ScrollPrefs;

// Pixels a wheel line is smoothed into.
inline constexpr double kPixelsPerLine = 40.0;
// Time between two pixel steps of the smooth-scroll worker.
inline constexpr std::chrono::milliseconds kSmoothStepInterval{8};
// An unchanged scroll-test state is reported again only after this long.
inline constexpr std::int64_t kScrollTestRepeatMs = 150;

// The scroll path's process-wide state, one per engine.
struct ScrollState {
    // SYSTEM_NATURAL_SCROLL: written by the detection on another thread, read on the tap thread.
    std::atomic<bool> system_natural_scroll{true};
    // OTHER_REVERSER: another utility sets the direction.
    std::atomic<bool> other_reverser{false};
    // SMOOTH_SCROLL: the pixels still to be scrolled, vertical and horizontal.
    std::mutex smooth_mutex;
    double pending_vertical = 0;
    double pending_horizontal = 0;
    // SMOOTH_WORKER_RUNNING.
    std::atomic<bool> smooth_worker_running{false};
    // LAST_SCROLL_TEST: milliseconds since the Unix epoch << 4 | the four state bits.
    std::atomic<std::uint64_t> last_scroll_test{0};
};

// Event-tap thread. Gives the event back (possibly changed in place) or nullptr to swallow it.
tessel_platform::Event* handle_scroll_event(Engine& engine, const CompiledConfig& settings,
                                            tessel_platform::Event& event);

// One pass of the smooth-scroll worker: posts the next pixel step and schedules the next pass
// 8 ms later on the engine's clock, or ends the worker once both axes have run dry.
void smooth_scroll_worker(Engine& engine);

// One step taken from an accumulator: the pixels to post now and what is left.
struct SmoothStep {
    std::int32_t step = 0;
    double rest = 0;
    bool operator==(const SmoothStep&) const = default;
};
SmoothStep smooth_step(double pending);

// Event-tap thread, for every scroll event while SCROLL_TESTING is set.
void scroll_test_notify(Engine& engine, const std::optional<ScrollPrefs>& prefs,
                        const tessel_platform::Event& event, bool paused);

// Refreshes the natural-scrolling setting and whether another utility is in charge. Starts
// child processes and waits for them: never on the event-tap thread.
void detect_other_scroll_reversers(Engine& engine);

// The system's natural-scrolling setting; true unless it reads exactly "0".
bool natural_scrolling(tessel_platform::ProcessRunner& processes);

}  // namespace tessel_lib::engine
