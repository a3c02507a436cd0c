// The key-test report: while the key test of the settings window runs, every key press and
// release, modifier change and other-mouse-button event is reported to the pages with a note
// that tells what the program did with it. The tap thread only queues the records; a forwarder
// thread sends them, so the tap never waits for the desktop shell.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "engine/records.h"
#include "platform/events.h"

namespace tessel_lib::engine {

class Engine;
struct CompiledConfig;

enum class ReportKind { None, Down, Up, Caps };

// What the callback notes about an event before dispatching it.
struct KeyTestPrep {
    ReportKind kind = ReportKind::None;
    std::uint16_t key_code = 0;
    std::int64_t button = -1;
    bool mouse = false;  // an other-mouse-button event: no key code
};

// TEST_NOTE; touched only on the event-tap thread.
struct KeyTestState {
    std::optional<std::string> note;
};

// Before the event is dispatched (the report kind is None unless TESTING is set).
KeyTestPrep prepare_key_test(Engine& engine, const tessel_platform::Event& event);

// After the handler decided; sends one or two KeyTest records to the key-test channel.
void report_key_test(Engine& engine, const KeyTestPrep& prep, const CompiledConfig& settings,
                     bool bypassed, bool guard_swallowed);

// The note a handler leaves for the report of the current event.
void set_test_note(Engine& engine, std::string note);
std::optional<std::string> take_test_note(Engine& engine);
void clear_test_note(Engine& engine);

}  // namespace tessel_lib::engine
