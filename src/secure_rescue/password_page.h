// Finding a browser page whose focused password field holds secure input: browsers started
// with a remote-debugging port are taken from the process list, and each page of each is
// probed with a script that only reports whether a password field has the focus.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.h"
#include "secure_rescue/devtools_client.h"
#include "system/secure_input.h"

namespace tessel_lib::secure_rescue {

struct PasswordPage {
    std::string browser;  // the browser's display name
    std::string title;    // what the probe returned
    std::string ws_url;   // the page's debugger address
    bool operator==(const PasswordPage&) const = default;
};

// A browser process with its debugging port.
struct DebugEndpoint {
    std::int32_t pid = 0;
    std::uint16_t port = 0;
    bool operator==(const DebugEndpoint&) const = default;
};

// The browser processes of `ps -axo pid=,args=` output that have a remote-debugging port, in
// list order: no helper processes (" --type="), not the front application, one per port.
std::vector<DebugEndpoint> debug_endpoints(std::string_view ps_output,
                                           std::optional<std::int32_t> front_pid);

// The name shown for a browser process (the owning application's folder for a bundled
// Chromium, a friendlier name for a few well-known browsers).
std::string browser_display_name(const system::ProcessLabel& label);

// What the secure-input watcher needs of the browser rescue.
class BrowserRescue {
  public:
    virtual ~BrowserRescue() = default;
    // A background page whose password field has the focus; the front application's
    // processes (`front_pid`) are never probed.
    virtual std::optional<PasswordPage> find_password_page(
        std::optional<std::int32_t> front_pid) = 0;
    // Moves the focus out of the page's password field; a non-empty text when it did.
    virtual std::optional<std::string> blur(const PasswordPage& page) = 0;
};

// The rescue over the browsers' debugging endpoints on 127.0.0.1.
class DevtoolsRescue final : public BrowserRescue {
  public:
    // One search of every endpoint and page stops after `probe_budget`, so the watcher keeps
    // checking about once a second even when an endpoint stalls or lists many pages.
    static constexpr tessel_platform::Duration kProbeBudget = std::chrono::seconds(1);

    DevtoolsRescue(tessel_platform::ProcessRunner& runner, system::ApplicationOfPid applications,
                   DevtoolsClient client, tessel_platform::Duration probe_budget = kProbeBudget);

    std::optional<PasswordPage> find_password_page(std::optional<std::int32_t> front_pid) override;
    std::optional<std::string> blur(const PasswordPage& page) override;

  private:
    std::optional<PasswordPage> probe_endpoint(const DebugEndpoint& endpoint,
                                               tessel_platform::Instant deadline);

    tessel_platform::ProcessRunner& runner_;
    system::ApplicationOfPid applications_;
    DevtoolsClient client_;
    tessel_platform::Duration probe_budget_;
};

}  // namespace tessel_lib::secure_rescue
