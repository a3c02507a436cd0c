// The front-application stores and what follows a change of front application: the stores
// CURRENT_FRONT (what was last recorded) and LAST_FRONT (what was last reported to the pages),
// the channel that wakes the main poll loop, and the input source chosen per application for
// the Caps Lock scene.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/input_sources.h"

namespace tessel_lib {

class FrontAppStores {
  public:
    // Hands each recorded value on to the engine's own copy (ENGINE_FRONT).
    using EngineFrontSink = std::function<void(std::string_view bundle_id)>;

    explicit FrontAppStores(EngineFrontSink set_engine_front_app);

    // Records the front application in CURRENT_FRONT (also when unchanged), then in the engine.
    void set_front_app(std::string_view bundle_id);
    // CURRENT_FRONT.
    std::string current_front_app() const;

    // LAST_FRONT: never empty once set, and never the program itself.
    std::string last_front() const;
    void set_last_front(std::string bundle_id);

    // The front-application channel. Its messages only wake the main poll loop, which reads
    // CURRENT_FRONT itself, so several of them count as one.
    tessel_platform::Wakeup& channel() { return channel_; }

    // The front-application callback for the engine's slot: records, then wakes the loop.
    std::function<void(std::string bundle_id)> front_app_callback();

  private:
    EngineFrontSink set_engine_front_app_;
    mutable std::mutex current_mutex_;
    std::string current_;
    mutable std::mutex last_mutex_;
    std::string last_;
    tessel_platform::Wakeup channel_;
};

// The first language of a source, as the system lists them.
std::string first_language(const tessel_platform::InputSource& source);

// The source `lang` asks for among `sources` (in list order): for "en" the ABC layout, then
// the US layout, then any English layout; for any other value the remembered Chinese input
// method, then any Chinese input method. None when nothing fits.
std::optional<std::string> pick_input_source(
    const std::vector<tessel_platform::InputSource>& sources, std::string_view lang,
    std::string_view remembered_chinese);

// Selects the input source chosen for the front application; runs on the main thread only.
class InputSourceSwitcher {
  public:
    explicit InputSourceSwitcher(tessel_platform::InputSources& sources);

    // Remembers the current source when it is Chinese, then selects the source for `lang`
    // (nothing more without one).
    void switch_input_source(const std::optional<std::string>& lang);

    // LAST_CHINESE_SOURCE.
    std::string last_chinese_source() const;

  private:
    tessel_platform::InputSources& sources_;
    mutable std::shared_mutex mutex_;
    std::string last_chinese_;
};

}  // namespace tessel_lib
