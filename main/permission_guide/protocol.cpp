/*
 * Converts between JSON lines and the guide's structures. Decoding a setup is strict: small
 * helpers check each member they need, and one failure rejects the whole line. Commands are read
 * more leniently, and events are written as compact text. Members that nobody asks for are
 * ignored.
 */
#include "protocol.h"

namespace tessel_guide {

namespace {

using nlohmann::json;

// The type is checked first because asking the library for a string of another type throws. `out`
// is written only on success.
bool text(const json& obj, const char* key, std::string& out) {
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}

// Absent and null are both none; any other non-text is a wrong type.
bool optionalText(const json& obj, const char* key, std::optional<std::string>& out) {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return true;
    if (!it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}

std::optional<Rect> decodeRect(const json& j) {
    if (!j.is_object()) return std::nullopt;
    double v[4];
    const char* keys[4] = {"x", "y", "width", "height"};
    for (int i = 0; i < 4; ++i) {
        auto it = j.find(keys[i]);
        // Whole and fractional numbers both count, but the range is not checked, so negative or
        // zero sizes pass.
        if (it == j.end() || !it->is_number()) return std::nullopt;
        v[i] = it->get<double>();
    }
    return Rect{v[0], v[1], v[2], v[3]};
}

std::optional<Item> decodeItem(const json& j) {
    if (!j.is_object()) return std::nullopt;
    Item item;
    if (!text(j, "kind", item.kind) || !text(j, "paneUrl", item.paneUrl) ||
        !optionalText(j, "symbol", item.symbol) || !text(j, "title", item.title) ||
        !text(j, "desc", item.desc)) {
        return std::nullopt;
    }
    return item;
}

std::optional<Texts> decodeTexts(const json& j) {
    if (!j.is_object()) return std::nullopt;
    Texts t;
    // Ties each key to the field it fills, and every key listed is required. A text added to the
    // structure needs an entry here, or it stays empty.
    std::pair<const char*, std::string*> fields[] = {
        {"title", &t.title},       {"why", &t.why},
        {"start", &t.start},       {"allow", &t.allow},
        {"waiting", &t.waiting},   {"done", &t.done},
        {"allDone", &t.allDone},   {"later", &t.later},
        {"footnote", &t.footnote}, {"dragHint", &t.dragHint},
        {"dragSub", &t.dragSub},   {"already", &t.already},
        {"relaunch", &t.relaunch}, {"relaunchHint", &t.relaunchHint},
    };
    for (auto& [key, out] : fields) {
        if (!text(j, key, *out)) return std::nullopt;
    }
    return t;
}

}  // namespace

std::optional<Setup> decodeSetup(std::string_view line) {
    // With exceptions turned off, malformed input comes back as a discarded value, which the next
    // line tests.
    json j = json::parse(line, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    Setup setup;
    if (!text(j, "appPath", setup.appPath)) return std::nullopt;
    if (auto it = j.find("anchor"); it != j.end() && !it->is_null()) {
        setup.anchor = decodeRect(*it);
        // Only an absent or null anchor leaves the field unset; one that is present but malformed
        // rejects the setup.
        if (!setup.anchor) return std::nullopt;
    }
    auto items = j.find("items");
    if (items == j.end() || !items->is_array() || items->empty()) return std::nullopt;
    for (const auto& entry : *items) {
        auto item = decodeItem(entry);
        // A single bad item rejects the whole setup instead of being left out.
        if (!item) return std::nullopt;
        setup.items.push_back(std::move(*item));
    }
    auto texts = j.find("texts");
    if (texts == j.end()) return std::nullopt;
    auto decoded = decodeTexts(*texts);
    if (!decoded) return std::nullopt;
    setup.texts = std::move(*decoded);
    return setup;
}

std::optional<Command> parseCommand(std::string_view line) {
    json j = json::parse(line, nullptr, false);
    if (j.is_discarded() || !j.is_object() || j.empty()) return std::nullopt;
    auto cmd = j.find("cmd");
    if (cmd == j.end() || !cmd->is_string()) return std::nullopt;
    const auto& name = cmd->get_ref<const std::string&>();
    if (name == "focus") return Command{Command::Name::focus, std::nullopt};
    if (name == "relaunch") {
        Command c{Command::Name::relaunch, std::nullopt};
        // A kind that is missing or not a text does not spoil the command:
        // {"cmd":"relaunch","kind":5} still gives a relaunch, with no kind.
        if (auto kind = j.find("kind"); kind != j.end() && kind->is_string()) {
            c.kind = kind->get<std::string>();
        }
        return c;
    }
    return std::nullopt;
}

std::optional<std::string> encodeEvent(const json& event) {
    std::string compact;
    try {
        // Serialising throws when a string is not valid UTF-8, and the handler turns that into no
        // line.
        compact = event.dump();
    } catch (const json::exception&) {
        return std::nullopt;
    }
    // A slash can only stand inside a string in compact JSON, so this is an escape there.
    std::string out;
    out.reserve(compact.size() + 8);
    for (char c : compact) {
        // The text a/b leaves as a\/b, which a JSON reader decodes to the same text.
        if (c == '/') out += '\\';
        out += c;
    }
    return out;
}

}  // namespace tessel_guide
