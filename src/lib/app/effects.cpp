#include "effects.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "platform/stream_writer.h"

namespace tessel_app {

EffectLines::EffectLines(const std::string& path) {
    if (!path.empty()) {
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd >= 0) out_ = ::fdopen(fd, "a");
        owned_ = out_ != nullptr;
    }
}

EffectLines::~EffectLines() {
    if (owned_) std::fclose(out_);
}

void EffectLines::line(std::string_view text) {
    // Written from the tap's thread too, which must never wait on a reader of the output.
    if (!out_) {
        tessel_platform::standard_output().write(std::string(text) + "\n");
        return;
    }
    std::lock_guard lock(mutex_);
    std::fwrite(text.data(), 1, text.size(), out_);
    std::fputc('\n', out_);
    std::fflush(out_);
}

}  // namespace tessel_app
