// Non-prompting permission checks for the calling process. None of them shows a prompt or
// changes anything; each answers for this process only.
#pragma once

#include <string>

namespace tessel_platform {

// Answers of the HID access check.
namespace hid_access {
inline constexpr int granted = 0;
inline constexpr int denied = 1;
inline constexpr int unknown = 2;
}  // namespace hid_access

// Request types of the HID access check.
namespace hid_request {
inline constexpr int post_event = 0;
inline constexpr int listen_event = 1;
}  // namespace hid_request

class GuidePermissions {
  public:
    virtual ~GuidePermissions() = default;
    // Accessibility trust, asked without options.
    virtual bool accessibility_trusted() const = 0;
    // Screen recording: the check, not the request.
    virtual bool screen_capture_preflight() const = 0;
    // Input Monitoring and event posting: one of hid_access.
    virtual int hid_check_access(int request_type) const = 0;
    // The user's home folder, without a trailing separator.
    virtual std::string home_directory() const = 0;
    // Opens the file read-only and closes it again at once; true when the open gave a
    // descriptor. Nothing is read.
    virtual bool can_open_read_only(const std::string& path) const = 0;
};

}  // namespace tessel_platform
