#include "effects.h"

#include <fcntl.h>
#include <unistd.h>

namespace tessel_app {

EffectLines::EffectLines(const std::string& path) {
    if (!path.empty()) {
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd >= 0) out_ = ::fdopen(fd, "a");
        owned_ = out_ != nullptr;
    }
    if (!out_) out_ = stdout;
}

EffectLines::~EffectLines() {
    if (owned_) std::fclose(out_);
}

void EffectLines::line(std::string_view text) {
    std::lock_guard lock(mutex_);
    std::fwrite(text.data(), 1, text.size(), out_);
    std::fputc('\n', out_);
    std::fflush(out_);
}

}  // namespace tessel_app
