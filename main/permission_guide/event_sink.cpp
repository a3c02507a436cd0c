#include "event_sink.h"

#include <unistd.h>

#include <cerrno>

#include "protocol.h"

namespace tessel_guide {

bool EventSink::emit(const nlohmann::json& event) {
    auto line = encodeEvent(event);
    if (!line) return false;
    *line += '\n';
    writeLine(*line);
    return true;
}

bool EventSink::log(const std::string& message) {
    return emit({{"event", "log"}, {"message", message}});
}

void FdEventSink::writeLine(std::string_view line) {
    while (!line.empty()) {
        ssize_t n = ::write(fd_, line.data(), line.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        line.remove_prefix(static_cast<std::size_t>(n));
    }
}

}  // namespace tessel_guide
