/*
 * Keeps the last recorded and last reported front application under separate locks, and picks an
 * input source by scoring the candidates. A change enters through the callback, which records it,
 * hands it to the engine and then wakes the poll loop. The switcher works apart from the stores:
 * it remembers the current Chinese source before it selects another, so a later switch back can
 * find it.
 */
#include "lib/front_app.h"

namespace tessel_lib {

using tessel_platform::InputSource;

FrontAppStores::FrontAppStores(EngineFrontSink set_engine_front_app)
    : set_engine_front_app_(std::move(set_engine_front_app)) {}

void FrontAppStores::set_front_app(std::string_view bundle_id) {
    {
        std::lock_guard lock(current_mutex_);
        current_.assign(bundle_id);
    }
    // Called after the lock is released, so a slow sink holds up no reader of current_front_app().
    if (set_engine_front_app_) set_engine_front_app_(bundle_id);
}

std::string FrontAppStores::current_front_app() const {
    std::lock_guard lock(current_mutex_);
    return current_;
}

std::string FrontAppStores::last_front() const {
    std::lock_guard lock(last_mutex_);
    return last_;
}

void FrontAppStores::set_last_front(std::string bundle_id) {
    std::lock_guard lock(last_mutex_);
    last_ = std::move(bundle_id);
}

// The closure holds `this`, so the stores must outlive it. Recording comes before the wake-up: the
// other way round the loop could wake and read the old value.
std::function<void(std::string)> FrontAppStores::front_app_callback() {
    return [this](std::string bundle_id) {
        set_front_app(bundle_id);
        channel_.notify();
    };
}

std::string first_language(const InputSource& source) {
    return source.languages.empty() ? std::string() : source.languages.front();
}

namespace {

bool is_chinese(std::string_view language) {
    return language.size() >= 2 && language.starts_with("zh");
}

// 0 rules a source out; higher is better. With "zh" and a remembered id, that input method scores
// 3 and another Chinese one 1, while a keyboard layout scores 0 whatever its language.
int score(const InputSource& source, std::string_view lang, std::string_view remembered) {
    bool layout = source.type == tessel_platform::kInputSourceTypeKeyboardLayout;
    std::string language = first_language(source);
    if (lang == "en") {
        if (!layout) return 0;
        if (source.id == "com.apple.keylayout.ABC") return 3;
        if (source.id == "com.apple.keylayout.US") return 2;
        return language.starts_with("en") ? 1 : 0;
    }
    if (layout || !is_chinese(language)) return 0;
    return !remembered.empty() && source.id == remembered ? 3 : 1;
}

}  // namespace

std::optional<std::string> pick_input_source(const std::vector<InputSource>& sources,
                                             std::string_view lang,
                                             std::string_view remembered_chinese) {
    const InputSource* best = nullptr;
    int best_score = 0;
    for (const auto& source : sources) {
        if (source.category != tessel_platform::kInputSourceCategoryKeyboard) continue;
        if (!source.select_capable) continue;
        int s = score(source, lang, remembered_chinese);
        // Strictly greater, so the first of equals in list order wins and a score of 0 is never
        // chosen.
        if (s > best_score) {
            best = &source;
            best_score = s;
        }
    }
    if (!best) return std::nullopt;
    return best->id;
}

InputSourceSwitcher::InputSourceSwitcher(tessel_platform::InputSources& sources)
    : sources_(sources) {}

void InputSourceSwitcher::switch_input_source(const std::optional<std::string>& lang) {
    if (auto current = sources_.current_keyboard_input_source();
        current && is_chinese(first_language(*current))) {
        // The lock must end with this block: last_chinese_source() below takes the same mutex,
        // which cannot be locked twice by one thread.
        std::unique_lock lock(mutex_);
        last_chinese_ = current->id;
    }
    if (!lang) return;
    auto list = sources_.input_source_list(false);
    if (!list) return;
    auto chosen = pick_input_source(*list, *lang, last_chinese_source());
    if (chosen) (void)sources_.select_input_source(*chosen);
}

std::string InputSourceSwitcher::last_chinese_source() const {
    std::shared_lock lock(mutex_);
    return last_chinese_;
}

}  // namespace tessel_lib
