// The running tessel's console: input lines read from its standard input, applied one at a
// time, each answered before the next is read.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "platform/sim/line_reader.h"

namespace tessel_sim_machine {

// The answer lines of an applied line (without prefixes), or why it was not applied.
using ConsoleAnswer = tessel_platform::Result<std::vector<std::string>>;

struct Console {
    // Checked before each line is read: once it holds, the lines after are left in the stream.
    std::function<bool()> ending;
    std::function<ConsoleAnswer(std::string_view line)> apply;
    // Where answers go, each line prefixed "> ", or "? " with the reason a line was not
    // applied; the answer of one line at once, so a script can wait for it. Standard output
    // when empty, through its writer: a reader that stops reading holds up no line.
    std::function<void(std::string_view answer)> out;
};

// Answers the lines of `lines` until they end or the console is ending. A line refused as it
// was read (longer than `longest_line`, or partly taken by another reader of the stream) is
// answered without being applied.
void answer_lines(tessel_platform::sim::LineReader& lines, std::size_t longest_line,
                  const Console& console);

}  // namespace tessel_sim_machine
