/*
 * Serialises each event before writing, so a failed encoding leaves no partial line; log() goes
 * through emit(), and writeLine() in the derived class picks the destination.
 */
#include "event_sink.h"

#include "platform/atomic_file.h"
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
    (void)tessel_platform::write_all(fd_, line);
}

}  // namespace tessel_guide
