// The promise that no key or button is left down: a stream of input lines is played on a fresh
// runner, then every key and button still held is let go and time passes; afterwards no
// application may still hold a key or an other mouse button, and the last key event they saw
// must carry no modifier. Shared by the property test and the fuzz target.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tessel_keysim {

struct StuckOutcome {
    std::vector<std::string> ending;  // the lines that let go of everything, as applied
    std::vector<std::string> held;    // what applications still hold: "KeyA", "button 5", "cmd"
    std::size_t applied = 0;          // stream lines the runner took (bad ones are skipped)
    bool quiet() const { return held.empty(); }
};

// Whether a line belongs to the streams checked here: the user's hands, time, settings, the
// front application and the engine's modes. Files, injected failures, permissions and the
// machine's other state are left out; counts and times are bounded so that a line stays cheap.
bool is_stream_line(std::string_view line);

StuckOutcome play_and_let_go(const std::vector<std::string>& lines);

// The shortest stream found, by dropping chunks and then single lines, that `fails` still holds
// for; `fails` must hold for `lines`.
std::vector<std::string> shrink_stream(
    std::vector<std::string> lines,
    const std::function<bool(const std::vector<std::string>&)>& fails);

// A keysim script that shows the fault: the stream, the ending and what stayed held.
std::string reproducer_script(const std::vector<std::string>& lines, const StuckOutcome& outcome);

}  // namespace tessel_keysim
