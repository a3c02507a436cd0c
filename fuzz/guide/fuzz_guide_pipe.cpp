// Feeds arbitrary bytes through the guide's line reader: the first line as the setup, every
// later line as a command, and each line back out as a log event.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>

#include "event_sink.h"
#include "line_reader.h"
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
    return 0;
}
