/*
 * Runs the console's loop of reading a line, applying or refusing it, and writing the answer as
 * one text. The loop ends with the input or as soon as the console reports that it is ending.
 */
#include "sim_machine/console_lines.h"

#include <fmt/format.h>

#include "platform/stream_writer.h"

namespace tessel_sim_machine {

namespace {

ConsoleAnswer answer_to(const tessel_platform::sim::BoundedLine& line, std::size_t longest_line,
                        const Console& console) {
    // Length is tested first, so a line that is both too long and cut is reported as too long.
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
        // A read that a stop could not cut short may still hand out a line: it is not applied.
        if (!line || console.ending()) return;
        auto answer = answer_to(*line, longest_line, console);
        std::string text;
        if (!answer) {
            text = fmt::format("? {}\n", answer.error());
        } else {
            // The lines are gathered into one text before the single write below. An applied line
            // without answer lines gives an empty text, which is still passed on.
            for (const auto& l : *answer)
                text += fmt::format("> {}\n", l);
        }
        if (console.out)
            console.out(text);
        else
            tessel_platform::standard_output().write(text);
    }
}

}  // namespace tessel_sim_machine
