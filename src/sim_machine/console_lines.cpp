#include "sim_machine/console_lines.h"

#include <fmt/format.h>

namespace tessel_sim_machine {

namespace {

ConsoleAnswer answer_to(const tessel_platform::sim::BoundedLine& line, std::size_t longest_line,
                        const Console& console) {
    if (line.too_long)
        return tessel_platform::error(
            fmt::format("a line longer than {} bytes is not applied", longest_line));
    if (line.cut)
        return tessel_platform::error(
            "a line partly taken by another reader of standard input is not applied");
    return console.apply(line.text);
}

}  // namespace

void answer_lines(tessel_platform::sim::LineReader& lines, std::size_t longest_line,
                  const Console& console) {
    while (!console.ending()) {
        auto line = lines.next();
        if (!line) return;
        auto answer = answer_to(*line, longest_line, console);
        if (!answer) {
            std::fprintf(console.out, "? %s\n", answer.error().c_str());
        } else {
            for (const auto& l : *answer)
                std::fprintf(console.out, "> %s\n", l.c_str());
        }
        std::fflush(console.out);
    }
}

}  // namespace tessel_sim_machine
