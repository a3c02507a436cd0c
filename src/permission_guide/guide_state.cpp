/*
 * Reads and writes the guide's state as JSON, treating a file it cannot accept as an empty state.
 * update() runs load(), the caller's change and save() under one lock; load() and save() take no
 * lock themselves.
 */
#include "permission_guide/guide_state.h"

#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/atomic_file.h"
#include "platform/file_text.h"

namespace tessel_lib::permission_guide {

namespace {

using nlohmann::json;

// The library keeps the last of two equal keys; the file's rule is that a repeated key makes
// the whole file unreadable, so keys are watched while the text is parsed.
bool has_duplicate_key(std::string_view text) {
    // One set of keys per object still open, innermost last, so the same key in two different
    // objects is no duplicate: {"a":{"x":1},"b":{"x":2}} passes, {"x":1,"x":2} does not.
    std::vector<std::set<std::string>> open_objects;
    bool duplicate = false;
    auto watch = [&](int, json::parse_event_t event, json& value) {
        switch (event) {
            case json::parse_event_t::object_start:
                open_objects.emplace_back();
                break;
            case json::parse_event_t::object_end:
                open_objects.pop_back();
                break;
            case json::parse_event_t::key:
                if (!open_objects.back().insert(value.get<std::string>()).second) duplicate = true;
                break;
            default:
                break;
        }
        // True keeps the value; the callback only watches and filters nothing.
        return true;
    };
    json parsed = json::parse(text, watch, false);
    return parsed.is_discarded() || duplicate;
}

bool read_id_set(const json& object, const char* key, std::set<std::string>& out) {
    auto it = object.find(key);
    // A missing key leaves `out` empty and is no error, unlike a key with the wrong type.
    if (it == object.end()) return true;
    if (!it->is_array()) return false;
    for (const auto& element : *it) {
        if (!element.is_string()) return false;
        out.insert(element.get<std::string>());
    }
    return true;
}

json::array_t id_list(const std::set<std::string>& ids) {
    return json::array_t(ids.begin(), ids.end());
}

}  // namespace

std::optional<GuideState> parse_guide_state(std::string_view text) {
    // The parser itself rejects anything but white space after the value.
    json value = json::parse(text, nullptr, false);
    // The order matters: has_duplicate_key() parses the text a second time, which is done only
    // once it is known to be an object.
    if (value.is_discarded() || !value.is_object() || has_duplicate_key(text)) return std::nullopt;
    GuideState state;
    if (!read_id_set(value, "seen", state.seen) || !read_id_set(value, "granted", state.granted))
        return std::nullopt;
    return state;
}

std::string guide_state_text(const GuideState& state) {
    nlohmann::ordered_json out;
    out["seen"] = id_list(state.seen);
    out["granted"] = id_list(state.granted);
    // With `replace`, an id that is not valid UTF-8 is written with U+FFFD; the default handler
    // would throw.
    return out.dump(2, ' ', false, json::error_handler_t::replace);
}

GuideStateFile::GuideStateFile(tessel_platform::Result<std::filesystem::path> settings_dir) {
    // Without a folder path_ stays unset, which makes load() return the empty state and save() do
    // nothing.
    if (settings_dir) path_ = *settings_dir / kGuideStateFile;
}

GuideState GuideStateFile::load() const {
    if (!path_) return {};
    std::optional<std::string> text = tessel_platform::read_file_text(*path_);
    if (!text) return {};
    return parse_guide_state(*text).value_or(GuideState{});
}

void GuideStateFile::save(const GuideState& state) const {
    if (!path_) return;
    std::error_code ec;
    std::filesystem::create_directories(path_->parent_path(), ec);
    if (ec) return;
    (void)tessel_platform::replace_file_atomically(*path_, guide_state_text(state));
}

void GuideStateFile::update(const std::function<void(GuideState&)>& change) {
    // The mutex is not recursive, so `change` must not call update() or record_granted() on this
    // same object.
    std::lock_guard lock(mutex_);
    // A missing or unreadable file gives the empty state here, so what is saved then holds only
    // what `change` put in.
    GuideState state = load();
    change(state);
    save(state);
}

void GuideStateFile::record_granted(const std::string& id) {
    update([&](GuideState& state) { state.granted.insert(id); });
}

}  // namespace tessel_lib::permission_guide
