// The keyboard input sources of the simulated machine. Like the real system, Control+Space
// reaching the applications selects the previous input source (the two most recent ones swap),
// which is how a Caps Lock tap switches between the Chinese and the English input source.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/input_sources.h"
#include "platform/sim/sim_event_tap.h"

namespace tessel_platform::sim {

class SimInputSources final : public InputSources {
  public:
    // Starts with the ABC layout selected and Pinyin as the previous source.
    explicit SimInputSources(SimEventTap& events);

    std::optional<InputSource> current_keyboard_input_source() override;
    std::optional<std::vector<InputSource>> input_source_list(bool include_all_installed) override;
    Result<void> select_input_source(std::string_view id) override;

    static InputSource abc_layout();
    static InputSource us_layout();
    static InputSource pinyin();

    // Replaces the installed sources; the first becomes current and the second previous.
    void set_sources(std::vector<InputSource> sources);
    std::string current_id() const;
    std::vector<std::string> selections() const;  // every id selected, in order
    void set_observer(std::function<void(const std::string& id)> observer);

  private:
    void select_locked(const std::string& id);
    void on_delivered(const Event& event);

    mutable std::mutex mutex_;
    std::vector<InputSource> sources_;
    std::string current_;
    std::string previous_;
    std::vector<std::string> selections_;
    std::function<void(const std::string&)> observer_;
};

}  // namespace tessel_platform::sim
