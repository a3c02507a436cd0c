// A raw TCP connection to the page host, as another local process would open it: it writes
// exactly the bytes it is given (half a header, a header that never ends) and tells whether
// the host has closed its side.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tests/support/eventually.h"

namespace tessel_test {

class RawConnection {
  public:
    explicit RawConnection(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    }
    ~RawConnection() {
        if (fd_ >= 0) ::close(fd_);
    }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool connected() const { return connected_; }
    bool send(std::string_view bytes) {
        while (!bytes.empty()) {
            ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }
    // Everything the host sends until it closes the connection or `limit` passes.
    std::string read_all(std::chrono::milliseconds limit = kPatience) {
        std::string got;
        read_until_closed(got, limit);
        return got;
    }
    // Sends nothing more: the host sees the end of the request's bytes.
    void finish_sending() { ::shutdown(fd_, SHUT_WR); }
    // Waits until the host has closed its side, dropping what it sends meanwhile; false when
    // `limit` passed first.
    bool wait_closed_by_host(std::chrono::milliseconds limit = kPatience) {
        std::string dropped;
        return read_until_closed(dropped, limit);
    }
    // One whole answer with a Content-Length, on a connection that stays open; empty when the
    // host closed it first or `limit` passed.
    std::string read_answer(std::chrono::milliseconds limit = kPatience) {
        auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            if (auto answer = take_answer()) return *answer;
            if (!wait_readable(50)) continue;
            if (!receive(pending_)) break;
        }
        return {};
    }
    // Whether the host has closed its side (a read sees the end without waiting).
    bool closed_by_host() {
        if (!wait_readable(0)) return false;
        char c;
        return ::recv(fd_, &c, 1, MSG_DONTWAIT) <= 0;
    }

  private:
    // Looks at least once, however little time is left.
    bool read_until_closed(std::string& into, std::chrono::milliseconds limit) {
        auto until = std::chrono::steady_clock::now() + limit;
        do {
            if (wait_readable(50) && !receive(into)) return true;
        } while (std::chrono::steady_clock::now() < until);
        return false;
    }
    bool wait_readable(int ms) {
        pollfd p{fd_, POLLIN, 0};
        return ::poll(&p, 1, ms) > 0;
    }
    bool receive(std::string& into) {
        char chunk[4096];
        ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        into.append(chunk, static_cast<std::size_t>(n));
        return true;
    }
    std::optional<std::string> take_answer() {
        auto end = pending_.find("\r\n\r\n");
        if (end == std::string::npos) return std::nullopt;
        constexpr std::string_view kLength = "Content-Length: ";
        auto at = pending_.find(kLength);
        if (at == std::string::npos || at > end) return std::nullopt;
        std::size_t size = std::stoul(pending_.substr(at + kLength.size()));
        std::size_t total = end + 4 + size;
        if (pending_.size() < total) return std::nullopt;
        std::string answer = pending_.substr(0, total);
        pending_.erase(0, total);
        return answer;
    }

    int fd_;
    bool connected_ = false;
    std::string pending_;
};

}  // namespace tessel_test
