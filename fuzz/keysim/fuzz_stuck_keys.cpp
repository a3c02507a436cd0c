// Input lines from the fuzzer, played on the scenario runner (only the lines of the checked
// streams: the user's hands, time, settings, the front application and the engine's modes);
// once everything is let go, nothing may be left down and no modifier set. A finding prints
// the script that shows it and stops.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "stuck_check.h"

namespace {

constexpr std::size_t kMostLines = 200;

std::vector<std::string> lines_of(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t i = 0; i < size && lines.size() < kMostLines; ++i) {
        char c = static_cast<char>(data[i]);
        if (c != '\n') {
            line += c;
            continue;
        }
        if (tessel_keysim::is_stream_line(line)) lines.push_back(line);
        line.clear();
    }
    if (!line.empty() && lines.size() < kMostLines && tessel_keysim::is_stream_line(line))
        lines.push_back(line);
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> lines = lines_of(data, size);
    tessel_keysim::StuckOutcome outcome = tessel_keysim::play_and_let_go(lines);
    if (outcome.quiet()) return 0;
    std::fprintf(stderr, "something was left down:\n%s",
                 tessel_keysim::reproducer_script(lines, outcome).c_str());
    std::abort();
}
