// `hidutil` on the simulated machine: a model of the HID system's key mapping (the global
// UserKeyMapping and one per keyboard service) that answers "/usr/bin/hidutil" through a
// SimProcesses handler. `list` prints the service table of the connected keyboards, `property
// [--matching M] --set P` changes the model; every run is recorded with its arguments.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/sim/sim_hid_devices.h"
#include "platform/sim/sim_processes.h"

namespace tessel_platform::sim {

inline constexpr const char* kHidutilPath = "/usr/bin/hidutil";

// One entry of a UserKeyMapping, as keyboard-page usages (the page bits stripped).
struct UsageMapping {
    std::uint64_t src = 0;
    std::uint64_t dst = 0;
    bool operator==(const UsageMapping&) const = default;
};

class SimHidutil {
  public:
    // Installs the tool's handler on `processes`; both must outlive this object.
    SimHidutil(SimHidDevices& devices, SimProcesses& processes);
    ~SimHidutil();
    SimHidutil(const SimHidutil&) = delete;
    SimHidutil& operator=(const SimHidutil&) = delete;

    // Removes (false) or reinstalls (true) the tool: a missing tool cannot be started.
    void set_available(bool available);
    // The next `count` runs print an error and exit with status 1, changing nothing.
    void fail_next(int count);
    // Replaces the printed service table of `list` (none: built from the devices).
    void set_list_text(std::optional<std::string> text);

    // The argument vectors of every run, in order.
    std::vector<std::vector<std::string>> runs() const;
    std::vector<std::vector<std::string>> take_runs();

    // The global UserKeyMapping last set (empty at start).
    std::vector<UsageMapping> global_mapping() const;
    // The mapping set on one keyboard service, when one was set on it.
    std::optional<std::vector<UsageMapping>> device_mapping(std::uint64_t vendor,
                                                            std::uint64_t product) const;
    // What a keyboard does with its keys: its own mapping when one was set, else the global one.
    std::vector<UsageMapping> effective_mapping(std::uint64_t vendor, std::uint64_t product) const;
    // The usage a key of that keyboard delivers after the mapping.
    std::uint64_t translate(std::uint64_t vendor, std::uint64_t product, std::uint64_t usage) const;

    // The service table `list` prints for these keyboards (exposed for parser fixtures).
    static std::string service_table(const std::vector<HidKeyboard>& keyboards);

  private:
    ProcessOutput answer(const ProcessRequest& request);
    ProcessOutput list(const std::vector<std::string>& args);
    ProcessOutput property(const std::vector<std::string>& args);

    SimHidDevices& devices_;
    SimProcesses& processes_;
    mutable std::mutex mutex_;
    std::vector<std::vector<std::string>> runs_;
    int failures_left_ = 0;
    std::optional<std::string> list_text_;
    std::vector<UsageMapping> global_;
    std::map<std::uint64_t, std::vector<UsageMapping>> per_device_;  // by registry id
};

}  // namespace tessel_platform::sim
