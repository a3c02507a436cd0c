// Feeds arbitrary bytes through both ends of the guide's pipes: the guide's line reader (the
// first line as the setup, every later line as a command, each line back out as a log event),
// and the main program's cutting of the guide's output into lines, in reads of varied sizes
// and with a small line bound so that too long a line is met too.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>

#include "event_sink.h"
#include "line_reader.h"
#include "permission_guide/guide_lines.h"
#include "protocol.h"

namespace {

class NullSink final : public tessel_guide::EventSink {
  protected:
    void writeLine(std::string_view line) override {
        if (line.empty() || line.back() != '\n') __builtin_trap();
        // A written line holds exactly one line feed, at its end.
        if (line.find('\n') != line.size() - 1) __builtin_trap();
    }
};

// Every line handed out is the input's next line, each byte is searched once at most, and the
// reading stops only at a line longer than the bound.
void cut_guide_output(const std::string& input) {
    constexpr std::size_t kBound = 64;
    tessel_lib::permission_guide::GuideLines lines(kBound);
    std::size_t fed = 0, at = 0;
    for (std::size_t read = 0; fed < input.size() && !lines.overlong(); ++read) {
        const std::size_t n =
            std::min(input.size() - fed, std::size_t(input[read % input.size()] & 31) + 1);
        lines.append(std::string_view(input).substr(fed, n));
        fed += n;
        while (auto line = lines.next()) {
            if (input.compare(at, line->size(), *line) != 0) __builtin_trap();
            at += line->size();
            if (input.compare(at, 1, "\n") == 0) {
                at += 1;
            } else if (input.compare(at, 2, "\r\n") == 0) {
                at += 2;
            } else {
                __builtin_trap();
            }
        }
        if (lines.bytes_searched() > fed) __builtin_trap();
    }
    const std::size_t end = input.find('\n', at);
    const std::size_t next_line = (end == std::string::npos ? fed : end) - at;
    if (lines.overlong() != (next_line > kBound)) __builtin_trap();
    if (!lines.overlong() && lines.rest() != std::string_view(input).substr(at)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return 0;
    std::string input(reinterpret_cast<const char*>(data), size);
    std::thread writer([&] {
        std::size_t at = 0;
        while (at < input.size()) {
            ssize_t n = ::write(fds[1], input.data() + at, input.size() - at);
            if (n <= 0) break;
            at += std::size_t(n);
        }
        ::close(fds[1]);
    });
    tessel_guide::LineReader reader(fds[0]);
    NullSink sink;
    bool first = true;
    while (auto line = reader.readLine()) {
        if (first) {
            if (auto setup = tessel_guide::decodeSetup(*line)) {
                if (setup->items.empty()) __builtin_trap();
            }
            first = false;
        } else if (auto command = tessel_guide::parseCommand(*line)) {
            if (command->kind && command->name != tessel_guide::Command::Name::relaunch) {
                __builtin_trap();
            }
        }
        sink.log(*line);
    }
    writer.join();
    ::close(fds[0]);
    cut_guide_output(input);
    return 0;
}
