/*
 * Runs the hidutil listing, parses its text table into Keyboard records and writes such records as
 * JSON. The output is first made valid UTF-8, then cut into lines and the lines into fields.
 * Transport and product name may themselves contain spaces, so fields are found partly by position
 * and partly by locating the class column between the two. Lines that do not fit this shape are
 * skipped.
 */
#include "system/keyboards_query.h"

#include <algorithm>
#include <array>
#include <charconv>

#include <fmt/format.h>

#include "platform/utf8.h"

namespace tessel_lib::system {
namespace {

constexpr std::uint64_t kAppleVendors[] = {0x4c, 0x5ac};
constexpr std::array<std::string_view, 6> kNameEndMarkers = {
    "AppleUser", "AppleHID", "AppleMultitouch", "AppleSPI", "IOHID", "(null)"};

// White space as the Unicode White_Space property has it, for splitting table lines.
std::size_t space_length(std::string_view s, std::size_t i) {
    // Gives the length in bytes of the white space at i, or 0 when there is none there; i must be
    // inside the text.
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
    static constexpr std::string_view kWide[] = {
        "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
        "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
        "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
        "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
    for (auto w : kWide) {
        // substr stops at the end of the text, so a sequence cut short there simply does not
        // match.
        if (s.substr(i, w.size()) == w) return w.size();
    }
    return 0;
}

// The fields are views into the line, not copies, so the text behind it must outlive them. Runs of
// white space count as one separator and yield no empty fields.
std::vector<std::string_view> split_fields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t i = 0, start = std::string_view::npos;
    while (i < line.size()) {
        if (std::size_t n = space_length(line, i)) {
            if (start != std::string_view::npos) fields.push_back(line.substr(start, i - start));
            start = std::string_view::npos;
            i += n;
        } else {
            if (start == std::string_view::npos) start = i;
            ++i;
        }
    }
    if (start != std::string_view::npos) fields.push_back(line.substr(start));
    return fields;
}

// Joins the fields from "from" up to but not including "to" with single spaces, so wider gaps in
// the table are lost; an empty range gives the empty text.
std::string join(const std::vector<std::string_view>& fields, std::size_t from, std::size_t to) {
    std::string out;
    for (std::size_t i = from; i < to; ++i) {
        if (i > from) out += ' ';
        out += fields[i];
    }
    return out;
}

std::string_view trim(std::string_view s) {
    while (!s.empty()) {
        std::size_t n = space_length(s, 0);
        if (n == 0) break;
        s.remove_prefix(n);
    }
    for (bool cut = true; cut && !s.empty();) {
        cut = false;
        // From the back the length of the last character is unknown, so 1, 2 and 3 bytes are
        // tried; one is cut only if the white space found fills exactly that many.
        for (std::size_t n = 1; n <= 3 && n <= s.size(); ++n) {
            if (space_length(s, s.size() - n) == n) {
                s.remove_suffix(n);
                cut = true;
                break;
            }
        }
    }
    return s;
}

bool starts_with(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

// Looks from field 6 on, where the transport begins, for the first class name. A transport of
// three words, such as "Bluetooth Low Energy", thus puts the class at 9. Without a recognised
// class name the transport is taken to be one word, which puts the class at 7.
std::size_t class_column(const std::vector<std::string_view>& fields) {
    for (std::size_t i = 6; i < fields.size(); ++i) {
        if (fields[i].size() >= 5 &&
            (starts_with(fields[i], "Apple") || starts_with(fields[i], "IOHID"))) {
            return i;
        }
    }
    return 7;
}

// The product column ends where the next column (a driver or user-client class) begins.
std::string keyboard_name(std::string raw) {
    // The earliest marker wins, whatever its place in the list: "Foo Keyboard AppleUserHID"
    // becomes "Foo Keyboard". A marker at the very start does not cut, as nothing would be left of
    // the name.
    std::size_t cut = std::string::npos;
    for (auto marker : kNameEndMarkers) {
        auto at = raw.find(marker);
        if (at != std::string::npos && at > 0) cut = std::min(cut, at);
    }
    if (cut != std::string::npos) raw.resize(cut);
    std::string name(trim(raw));
    return name.empty() ? "键盘" : name;
}

std::optional<Keyboard> keyboard_of_line(std::string_view line) {
    auto fields = split_fields(line);
    // Headings and other text are sorted out here, by a first field without "0x" or by too few
    // fields.
    if (fields.size() < 9 || fields[0].size() < 2 || !starts_with(fields[0], "0x"))
        return std::nullopt;
    std::size_t cls = class_column(fields);
    std::size_t last = fields.size() - 1;
    // A class column in the last place leaves no product column: not a service line.
    if (cls >= last) return std::nullopt;

    Keyboard k;
    k.vendor = parse_hex(fields[0]);
    k.product = parse_hex(fields[1]);
    // With the class at 7 and the last field at 10, the transport is field 6 and the name is
    // fields 8 and 9; the last field is the built-in flag.
    k.transport = join(fields, 6, cls);
    k.builtin = fields[last] == "1";
    k.name = keyboard_name(join(fields, cls + 1, last));
    // The identifier is written in decimal: 0x5ac and 0x24f give "1452:591".
    k.id = fmt::format("{}:{}", k.vendor, k.product);
    // A built-in keyboard counts as Apple's whatever vendor number it reports.
    k.apple = std::find(std::begin(kAppleVendors), std::end(kAppleVendors), k.vendor) !=
                  std::end(kAppleVendors) ||
              k.builtin;
    return k;
}

}  // namespace

// Reads a whole hexadecimal number after any number of "0x" prefixes and one optional "+": "0x1f"
// and "+1f" both give 31. Trailing characters, a minus sign or a value beyond 64 bits give 0,
// which callers cannot tell from a real zero.
std::uint64_t parse_hex(std::string_view text) {
    while (starts_with(text, "0x"))
        text.remove_prefix(2);
    if (text.empty()) return 0;
    if (text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return 0;
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (ec != std::errc() || end != text.data() + text.size()) return 0;
    return value;
}

std::vector<Keyboard> parse_keyboard_list(std::string_view output) {
    std::string text = tessel_platform::lossy_utf8(output);
    std::vector<Keyboard> keyboards;
    std::string_view rest = text;
    while (!rest.empty()) {
        auto nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Only the table before this heading is read; the lines after it are not parsed.
        if (starts_with(line, "Devices:")) break;
        auto k = keyboard_of_line(line);
        if (!k) continue;
        // Entries with the same vendor and product share an identifier, and the first one listed
        // is kept.
        bool seen = std::any_of(keyboards.begin(), keyboards.end(),
                                [&](const Keyboard& o) { return o.id == k->id; });
        if (!seen) keyboards.push_back(std::move(*k));
    }
    return keyboards;
}

namespace {

tessel_platform::Result<tessel_platform::ProcessOutput> run_list(
    tessel_platform::ProcessRunner& runner) {
    return runner.run({.path = kHidutil,
                       .args = {"list", "--matching", R"({"PrimaryUsagePage":1,"PrimaryUsage":6})"},
                       .input = std::nullopt,
                       .time_limit = std::nullopt});
}

}  // namespace

// Ignores the exit status and parses whatever was printed; an empty list can mean no keyboards or
// a failed run.
std::vector<Keyboard> list_keyboards(tessel_platform::ProcessRunner& runner) {
    auto result = run_list(runner);
    if (!result) return {};
    return parse_keyboard_list(result->out);
}

// Keeps the two apart: none when the command could not run or ended with a non-zero status, an
// empty list when it succeeded without finding a keyboard.
std::optional<std::vector<Keyboard>> try_list_keyboards(tessel_platform::ProcessRunner& runner) {
    auto result = run_list(runner);
    if (!result || result->status != 0) return std::nullopt;
    return parse_keyboard_list(result->out);
}

// The ordered type keeps the members in the order written here, where the plain JSON type would
// sort them by key.
nlohmann::ordered_json keyboard_value(const Keyboard& k) {
    return nlohmann::ordered_json{
        {"id", k.id},      {"vendor", k.vendor},       {"product", k.product},
        {"name", k.name},  {"transport", k.transport}, {"builtin", k.builtin},
        {"apple", k.apple}};
}

nlohmann::ordered_json keyboards_value(const std::vector<Keyboard>& keyboards) {
    auto list = nlohmann::ordered_json::array();
    for (const auto& k : keyboards)
        list.push_back(keyboard_value(k));
    return list;
}

std::string write_keyboard(const Keyboard& keyboard) {
    // Compact, on one line. Invalid UTF-8 in a record is replaced, where the default handler would
    // throw.
    return keyboard_value(keyboard).dump(-1, ' ', false,
                                         nlohmann::ordered_json::error_handler_t::replace);
}

std::string write_keyboards(const std::vector<Keyboard>& keyboards) {
    return keyboards_value(keyboards).dump(-1, ' ', false,
                                           nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace tessel_lib::system
