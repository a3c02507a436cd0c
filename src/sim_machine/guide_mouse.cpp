#include "sim_machine/guide_mouse.h"

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <optional>

#include <nlohmann/json.hpp>

#include "platform/atomic_file.h"

namespace tessel_sim_machine {

using tessel_platform::error;

namespace {

constexpr std::string_view kUsage =
    "guide click <title> [n] | guide click <x> <y> | guide drag | guide close";

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

template <typename T>
std::optional<T> number(std::string_view word) {
    T value{};
    auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (ec != std::errc() || end != word.data() + word.size()) return std::nullopt;
    return value;
}

// "允许", "允许 2", "120 340": a title with an optional count, or a point.
std::optional<nlohmann::json> click(std::string_view what) {
    if (what.empty()) return std::nullopt;
    std::size_t space = what.rfind(' ');
    if (space != std::string_view::npos) {
        std::string_view head = trimmed(what.substr(0, space));
        std::string_view last = what.substr(space + 1);
        auto x = number<double>(head);
        auto y = number<double>(last);
        if (x && y) return nlohmann::json{{"clickAt", {*x, *y}}};
        auto nth = number<int>(last);
        if (nth && *nth >= 1 && *nth <= 99)
            return nlohmann::json{{"click", std::string(head)}, {"nth", *nth}};
    }
    return nlohmann::json{{"click", std::string(what)}, {"nth", 1}};
}

}  // namespace

tessel_platform::Result<void> guide_mouse_line(const std::filesystem::path& sim_dir,
                                               std::string_view rest) {
    if (sim_dir.empty()) return error("guide lines need a machine folder (TESSEL_SIM_DIR)");
    rest = trimmed(rest);
    std::optional<nlohmann::json> action;
    if (rest.starts_with("click ")) action = click(trimmed(rest.substr(6)));
    if (rest == "drag") action = nlohmann::json{{"drag", true}};
    if (rest == "close") action = nlohmann::json{{"close", true}};
    if (!action) return error(std::string(kUsage));
    std::string line =
        action->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    std::string path = (sim_dir / "mouse.jsonl").string();
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return error("cannot open " + path);
    bool written = tessel_platform::write_all(fd, line);
    ::close(fd);
    if (!written) return error("cannot write " + path);
    return {};
}

}  // namespace tessel_sim_machine
