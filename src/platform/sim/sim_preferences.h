// The simulated machine's preferences of every domain, readable through the Preferences
// interface and through `/usr/bin/defaults` (read, write, delete, export), which this object
// answers on SimProcesses. Values are dynamic JSON values as in platform/preferences.h.
#pragma once

#include <map>
#include <mutex>
#include <tuple>

#include "platform/preferences.h"
#include "platform/sim/sim_processes.h"

namespace tessel_platform::sim {

inline constexpr const char* kDefaultsPath = "/usr/bin/defaults";

class SimPreferences final : public Preferences {
  public:
    // Installs the `defaults` handler on `processes`, which must outlive this object.
    explicit SimPreferences(SimProcesses& processes);
    ~SimPreferences() override;
    SimPreferences(const SimPreferences&) = delete;
    SimPreferences& operator=(const SimPreferences&) = delete;

    void set(const std::string& application, const std::string& key, nlohmann::json value,
             PrefHost host = PrefHost::Any, PrefUser user = PrefUser::Current);
    void erase(const std::string& application, const std::string& key,
               PrefHost host = PrefHost::Any, PrefUser user = PrefUser::Current);
    std::optional<nlohmann::json> get(const std::string& application, const std::string& key,
                                      PrefHost host = PrefHost::Any,
                                      PrefUser user = PrefUser::Current) const;

    // Removes (false) or reinstalls (true) the `defaults` tool.
    void set_defaults_available(bool available);

    std::optional<std::vector<std::string>> copy_key_list(const std::string& application,
                                                          PrefUser user,
                                                          PrefHost host) const override;
    std::optional<nlohmann::json> copy_value(const std::string& key, const std::string& application,
                                             PrefUser user, PrefHost host) const override;

    // How `defaults read` prints a value: 1/0 for booleans, old-style property lists for
    // arrays and dictionaries.
    static std::string defaults_text(const nlohmann::json& value, int indent = 0);

  private:
    using DomainKey = std::tuple<std::string, PrefUser, PrefHost>;
    ProcessOutput answer(const ProcessRequest& request);

    SimProcesses& processes_;
    mutable std::mutex mutex_;
    std::map<DomainKey, nlohmann::json> domains_;  // each an object
};

}  // namespace tessel_platform::sim
