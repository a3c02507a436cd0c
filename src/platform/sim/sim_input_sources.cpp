/*
 * Keeps a list of sources and the ids of the current and the previous one. A selection comes
 * either from select_input_source(), which checks the id, or from a delivered Control+Space, which
 * takes the previous id; both go through select_locked() and then tell the observer. mutex_ guards
 * all the state, and the observer is called only after it is released, so it may call back into
 * this object.
 */
#include "platform/sim/sim_input_sources.h"

#include <algorithm>

namespace tessel_platform::sim {

InputSource SimInputSources::abc_layout() {
    return {"com.apple.keylayout.ABC",
            std::string(kInputSourceCategoryKeyboard),
            std::string(kInputSourceTypeKeyboardLayout),
            {"en"},
            true,
            true};
}

InputSource SimInputSources::us_layout() {
    return {"com.apple.keylayout.US",
            std::string(kInputSourceCategoryKeyboard),
            std::string(kInputSourceTypeKeyboardLayout),
            {"en"},
            true,
            true};
}

InputSource SimInputSources::pinyin() {
    return {"com.apple.inputmethod.SCIM.ITABC",
            std::string(kInputSourceCategoryKeyboard),
            std::string(kInputSourceTypeKeyboardInputMode),
            {"zh-Hans"},
            true,
            true};
}

SimInputSources::SimInputSources(SimEventTap& events) {
    set_sources({abc_layout(), pinyin()});
    // The listener holds a plain `this` and is not removed here, so no event may be delivered
    // after this object is gone.
    events.add_delivery_listener([this](const Event& event) { on_delivered(event); });
}

void SimInputSources::set_sources(std::vector<InputSource> sources) {
    std::lock_guard lock(mutex_);
    sources_ = std::move(sources);
    // An empty list leaves both ids empty. With a single source the previous id equals the current
    // one, so the shortcut selects the same source again. The selection history is kept and the
    // observer is not told.
    current_ = sources_.empty() ? "" : sources_[0].id;
    previous_ = sources_.size() > 1 ? sources_[1].id : current_;
}

std::optional<InputSource> SimInputSources::current_keyboard_input_source() {
    std::lock_guard lock(mutex_);
    for (const InputSource& source : sources_) {
        if (source.id == current_) return source;
    }
    return std::nullopt;
}

std::optional<std::vector<InputSource>> SimInputSources::input_source_list(
    bool include_all_installed) {
    std::lock_guard lock(mutex_);
    std::vector<InputSource> list;
    for (const InputSource& source : sources_) {
        if (source.enabled || include_all_installed) list.push_back(source);
    }
    return list;
}

Result<void> SimInputSources::select_input_source(std::string_view id) {
    std::function<void(const std::string&)> observer;
    std::string selected(id);
    {
        std::lock_guard lock(mutex_);
        auto it = std::find_if(sources_.begin(), sources_.end(),
                               [&](const InputSource& s) { return s.id == id; });
        // An unknown, unselectable or disabled source gives the same error and changes nothing.
        if (it == sources_.end() || !it->select_capable || !it->enabled) {
            return error("paramErr");
        }
        select_locked(selected);
        observer = observer_;
    }
    if (observer) observer(selected);
    return {};
}

// The caller must hold mutex_. Selecting the current id again is recorded but keeps previous_;
// otherwise both ids would become equal and the shortcut could no longer switch back.
void SimInputSources::select_locked(const std::string& id) {
    if (id != current_) previous_ = current_;
    current_ = id;
    selections_.push_back(id);
}

std::string SimInputSources::current_id() const {
    std::lock_guard lock(mutex_);
    return current_;
}

std::vector<std::string> SimInputSources::selections() const {
    std::lock_guard lock(mutex_);
    return selections_;
}

void SimInputSources::set_observer(std::function<void(const std::string& id)> observer) {
    std::lock_guard lock(mutex_);
    observer_ = std::move(observer);
}

void SimInputSources::on_delivered(const Event& event) {
    // Key code 49 is Space. Autorepeat is left out, since holding the keys would otherwise swap
    // the sources over and over.
    if (event.type() != EventType::KeyDown || event.is_autorepeat() || event.key_code() != 49) {
        return;
    }
    // Control must be the only modifier within the mask: Control+Shift+Space does nothing, while
    // flags outside the mask do not matter.
    if ((event.flags() & event_flag::kModifierMask) != event_flag::kControl) return;
    std::function<void(const std::string&)> observer;
    std::string selected;
    {
        std::lock_guard lock(mutex_);
        // A copy is needed: select_locked() takes a reference and overwrites previous_ before it
        // reads the id for current_.
        selected = previous_;
        select_locked(selected);
        observer = observer_;
    }
    if (observer) observer(selected);
}

}  // namespace tessel_platform::sim
