/*
 * Reads and writes the small JSON file that holds the chosen desktop. Loading turns every failure,
 * from no settings folder to malformed text, into none, while saving reports what went wrong.
 */
#include "dev_window_space/stored.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "config/config.h"
#include "platform/atomic_file.h"
#include "platform/file_text.h"

namespace tessel_lib::dev_window_space {

namespace {

using nlohmann::json;
using tessel_platform::error;

bool is_blank(std::string_view text) {
    return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

}  // namespace

std::optional<std::filesystem::path> dev_window_space_path(
    const tessel_platform::Environment& env) {
    auto dir = config::config_dir(env);
    if (!dir) return std::nullopt;
    return *dir / kFileName;
}

std::optional<Stored> read_stored(std::string_view text) {
    int seen = 0;
    // The parsed object keeps one value per key, so repeats have to be counted during parsing.
    // Depth 1 means the keys of the outermost object: {"a":{"space_uuid":1},"space_uuid":"x"}
    // counts one. Returning true keeps every value.
    auto count_key = [&seen](int depth, json::parse_event_t event, json& parsed) {
        if (event == json::parse_event_t::key && depth == 1 && parsed == "space_uuid") ++seen;
        return true;
    };
    json value = json::parse(text.begin(), text.end(), count_key, /*allow_exceptions=*/false);
    if (value.is_discarded() || !value.is_object() || seen > 1) return std::nullopt;
    Stored stored;
    // A missing key and a null both leave the field unset, and the text still counts as readable.
    if (auto it = value.find("space_uuid"); it != value.end()) {
        if (it->is_string())
            stored.space_uuid = it->get<std::string>();
        else if (!it->is_null())
            return std::nullopt;
    }
    return stored;
}

std::optional<std::string> load_stored_space(const tessel_platform::Environment& env) {
    auto path = dev_window_space_path(env);
    if (!path) return std::nullopt;
    auto text = tessel_platform::read_file_text(*path);
    if (!text) return std::nullopt;
    auto stored = read_stored(*text);
    if (!stored || !stored->space_uuid || is_blank(*stored->space_uuid)) return std::nullopt;
    return stored->space_uuid;
}

std::string stored_text(const std::optional<std::string>& space_uuid) {
    // Clearing the choice writes {"space_uuid":null}; the file is kept, not deleted.
    json value{{"space_uuid", space_uuid ? json(*space_uuid) : json()}};
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

tessel_platform::Result<void> save_stored_space(const tessel_platform::Environment& env,
                                                const std::optional<std::string>& space_uuid) {
    // Asks for the folder directly because dev_window_space_path drops the error text, which is
    // passed on here.
    auto dir = config::config_dir(env);
    if (!dir) return error(dir.error());
    std::error_code ignored;
    // A failure here is not reported by itself: if the folder is missing, the write below fails
    // and gives the message.
    std::filesystem::create_directories(*dir, ignored);
    auto path = *dir / kFileName;
    if (auto saved = tessel_platform::replace_file_atomically(path, stored_text(space_uuid));
        !saved)
        return error(fmt::format("写不了 {}：{}", path.string(), saved.error()));
    return {};
}

}  // namespace tessel_lib::dev_window_space
