#include "platform/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>

#include <fmt/format.h>

namespace tessel_platform {

namespace {

// A temporary file beside `path`: the name asked for, or a fresh one. -1 with errno on failure.
// Always created exclusively and never through a link: a link put at a known name would
// otherwise have the text written into the file it points to, and be renamed over `path`.
int open_temporary(const std::filesystem::path& path, const std::string& name,
                   std::filesystem::path& temporary) {
    const std::filesystem::path dir = path.parent_path();
    // The counter keeps this process's writers apart; the random part, other processes.
    static std::atomic<std::uint64_t> counter{0};
    thread_local std::mt19937_64 random{std::random_device{}()};
    for (int attempt = 0; attempt < 16; ++attempt) {
        if (name.empty()) {
            temporary = dir / fmt::format(".{}.{}-{}-{:x}.tmp", path.filename().string(),
                                          ::getpid(), counter.fetch_add(1), random() & 0xFFFFFFFF);
        } else {
            // What a failed save left there, or whatever else; a folder is not removed.
            temporary = dir / name;
            if (::unlink(temporary.c_str()) != 0 && errno != ENOENT) return -1;
        }
        const int fd =
            ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        // EEXIST: something took the name in between; another try.
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

}  // namespace

bool write_all(int fd, std::string_view bytes) {
    return write_all(bytes,
                     [fd](std::string_view rest) { return ::write(fd, rest.data(), rest.size()); });
}

bool write_all(std::string_view bytes, const WriteSome& write_some) {
    while (!bytes.empty()) {
        const ssize_t n = write_some(bytes);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // Nothing taken for a non-empty write would be asked again forever.
        if (n == 0) {
            errno = EIO;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void sync_folder(const std::filesystem::path& dir) {
    const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

int replace_file(const std::filesystem::path& path, std::string_view text,
                 const ReplaceOptions& options) {
    std::filesystem::path temporary;
    const int fd = open_temporary(path, options.temporary_name, temporary);
    if (fd < 0) return errno;
    int err = 0;
    if (!write_all(fd, text) || (options.durable && ::fsync(fd) != 0)) err = errno;
    if (err == 0 && options.written && ::fstat(fd, options.written) != 0) err = errno;
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) err = errno;
    if (err != 0) {
        ::unlink(temporary.c_str());
        return err;
    }
    return 0;
}

Result<void> replace_file_atomically(const std::filesystem::path& path, std::string_view text) {
    if (const int err = replace_file(path, text); err != 0) return error(std::strerror(err));
    sync_folder(path.parent_path());
    return {};
}

}  // namespace tessel_platform
