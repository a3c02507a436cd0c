// Accessibility on the simulated machine: whether the program is trusted, and what the focused
// element of each application is (a text field, a list, nothing, or an application that does
// not answer in time).
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/accessibility.h"

namespace tessel_platform::sim {

class SimAccessibility final : public Accessibility {
  public:
    // `front` names the front application's bundle identifier (the workspace knows it).
    explicit SimAccessibility(std::function<std::string()> front);

    bool is_process_trusted() override;
    Result<std::string> focused_element_role(Duration messaging_timeout) override;

    // Also stops following a trust source.
    void set_trusted(bool trusted);
    // From now on the trust is whatever `source` answers at each check (a machine folder).
    void follow_trust(std::function<bool()> source);
    // The next `count` trust checks answer no, then the trust set with set_trusted applies.
    void deny_trust_checks(int count);
    std::size_t trust_checks() const;

    // The role of the focused element while `bundle_id` is in front; none: nothing focused.
    void set_focused_role(const std::string& bundle_id, std::optional<std::string> role);
    // The application does not answer within any messaging time-out.
    void set_unresponsive(const std::string& bundle_id, bool unresponsive);
    std::size_t role_queries() const;

  private:
    std::function<std::string()> front_;
    mutable std::mutex mutex_;
    bool trusted_ = true;
    std::function<bool()> trust_source_;
    int denials_ = 0;
    std::size_t trust_checks_ = 0;
    std::map<std::string, std::optional<std::string>> roles_;
    std::map<std::string, bool> unresponsive_;
    std::size_t role_queries_ = 0;
};

}  // namespace tessel_platform::sim
