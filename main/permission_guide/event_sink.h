// The guide's only writer of standard output: one event object per line.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tessel_guide {

class EventSink {
  public:
    virtual ~EventSink() = default;
    // Writes the event as one line; an event that cannot be serialised is not written and
    // false is answered, and the caller goes on.
    bool emit(const nlohmann::json& event);
    // The event "log" with the message.
    bool log(const std::string& message);

  protected:
    // One whole line, line feed included.
    virtual void writeLine(std::string_view line) = 0;
};

// Writes each line with whole write calls on a file descriptor, so the line reaches the
// reader at once and lines never interleave. A reader that has gone away is not an error
// here (SIGPIPE is ignored by the program).
class FdEventSink final : public EventSink {
  public:
    explicit FdEventSink(int fd) : fd_(fd) {}

  protected:
    void writeLine(std::string_view line) override;

  private:
    int fd_;
};

}  // namespace tessel_guide
