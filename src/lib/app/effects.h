// Where the running program on the simulated macOS reports what it did to the machine: one
// line per effect, to a file (under TESSEL_SIM_DIR) or to standard output.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

namespace tessel_app {

class EffectLines {
  public:
    // Appends to `path` (created), or writes to standard output when the path is empty.
    explicit EffectLines(const std::string& path);
    ~EffectLines();
    EffectLines(const EffectLines&) = delete;
    EffectLines& operator=(const EffectLines&) = delete;

    // One line, written and flushed at once (to standard output through its writer, which
    // never waits); callable from any thread.
    void line(std::string_view text);

  private:
    std::mutex mutex_;
    std::FILE* out_ = nullptr;
    bool owned_ = false;
};

}  // namespace tessel_app
