/*
 * Keeps preference values as JSON objects in one map keyed by domain, user and host, and serves
 * them both to direct callers and to a command handler registered with SimProcesses. Both routes
 * share that map under one mutex, so a value written through either is seen by the other. The
 * handler works out host, verb and domain, then uses the same accessors as direct callers for
 * single keys and locks the map itself for whole domains. The mutex is not recursive, so code that
 * holds it must not call those accessors.
 */
#include "platform/sim/sim_preferences.h"

#include <cctype>
#include <cstdlib>

#include <fmt/format.h>
#include <plist/plist.h>

namespace tessel_platform::sim {
namespace {

ProcessOutput ok(std::string out = {}) {
    return ProcessOutput{.status = 0, .out = std::move(out), .err = {}};
}

// The three spellings of the global domain map to one key, so a value written with -g is found
// when read with NSGlobalDomain.
std::string domain_of(const std::string& arg) {
    if (arg == "-g" || arg == "-globalDomain" || arg == "NSGlobalDomain") return kAnyApplication;
    return arg;
}

// Text made only of letters, digits, . _ - / and bytes from 0x80 up stays bare, which leaves UTF-8
// characters unquoted. Anything else, including empty text, gets quotes with inner quotes and
// backslashes escaped: a b"c becomes "a b\"c".
std::string quoted_if_needed(const std::string& text) {
    bool plain = !text.empty();
    // The unsigned type matters: passing a negative char to std::isalnum is undefined.
    for (unsigned char c : text) {
        if (!(std::isalnum(c) || c == '.' || c == '_' || c == '-' || c == '/' || c >= 0x80)) {
            plain = false;
        }
    }
    if (plain) return text;
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// No value means the type is unknown or the text does not fit it, which the write verb turns into
// a failure. For example, -bool YES gives true, while -bool on gives nothing.
std::optional<nlohmann::json> typed_value(const std::string& type, const std::string& text) {
    if (type == "-bool" || type == "-boolean") {
        if (text == "true" || text == "yes" || text == "YES" || text == "1") return true;
        if (text == "false" || text == "no" || text == "NO" || text == "0") return false;
        return std::nullopt;
    }
    if (type == "-int" || type == "-integer") {
        char* end = nullptr;
        long long v = std::strtoll(text.c_str(), &end, 10);
        // The end check rejects trailing text such as 12x. Empty text needs its own test, because
        // strtoll then stops at the terminator and would pass as 0.
        if (text.empty() || *end != '\0') return std::nullopt;
        return v;
    }
    if (type == "-float") {
        char* end = nullptr;
        double v = std::strtod(text.c_str(), &end);
        if (text.empty() || *end != '\0') return std::nullopt;
        return v;
    }
    if (type == "-string") return text;
    return std::nullopt;
}

// Builds a new node tree that the caller must free. Containers take ownership of the children
// added to them, so freeing the root frees everything.
plist_t to_plist(const nlohmann::json& v) {
    switch (v.type()) {
        case nlohmann::json::value_t::boolean:
            return plist_new_bool(v.get<bool>() ? 1 : 0);
        case nlohmann::json::value_t::number_unsigned:
            return plist_new_uint(v.get<std::uint64_t>());
        case nlohmann::json::value_t::number_integer:
            return plist_new_uint(static_cast<std::uint64_t>(v.get<std::int64_t>()));
        case nlohmann::json::value_t::number_float:
            return plist_new_real(v.get<double>());
        case nlohmann::json::value_t::array: {
            plist_t a = plist_new_array();
            for (const auto& e : v)
                plist_array_append_item(a, to_plist(e));
            return a;
        }
        case nlohmann::json::value_t::object: {
            plist_t d = plist_new_dict();
            for (const auto& [k, e] : v.items())
                plist_dict_set_item(d, k.c_str(), to_plist(e));
            return d;
        }
        default:
            // The temporary string lives until the call returns, and libplist keeps its own copy.
            return plist_new_string(v.is_string() ? v.get<std::string>().c_str() : "");
    }
}

std::string xml_of(const nlohmann::json& dict) {
    plist_t p = to_plist(dict);
    char* xml = nullptr;
    std::uint32_t length = 0;
    plist_to_xml(p, &xml, &length);
    // The text is copied with its explicit length before the library's buffer and the node tree
    // are released.
    std::string out(xml ? xml : "", length);
    if (xml) plist_to_xml_free(xml);
    plist_free(p);
    return out;
}

}  // namespace

SimPreferences::SimPreferences(SimProcesses& processes) : processes_(processes) {
    set_defaults_available(true);
}

// The registered handler captures this, so it has to be unregistered before the object goes away.
SimPreferences::~SimPreferences() {
    processes_.remove_tool(kDefaultsPath);
}

void SimPreferences::set_defaults_available(bool available) {
    if (available) {
        processes_.on_tool(kDefaultsPath, [this](const ProcessRequest& r) { return answer(r); });
    } else {
        processes_.remove_tool(kDefaultsPath);
    }
}

void SimPreferences::set(const std::string& application, const std::string& key,
                         nlohmann::json value, PrefHost host, PrefUser user) {
    std::lock_guard lock(mutex_);
    // The map key puts user before host, while set, erase and get take host before user; keep the
    // two orders apart when editing.
    auto& domain = domains_[{application, user, host}];
    // A domain seen for the first time starts as JSON null and is made an object here, which keeps
    // each stored entry an object.
    if (!domain.is_object()) domain = nlohmann::json::object();
    domain[key] = std::move(value);
}

void SimPreferences::erase(const std::string& application, const std::string& key, PrefHost host,
                           PrefUser user) {
    std::lock_guard lock(mutex_);
    if (auto it = domains_.find({application, user, host}); it != domains_.end()) {
        it->second.erase(key);
        // Removing the last key removes the domain too, so a later read reports a missing domain
        // instead of printing an empty dictionary.
        if (it->second.empty()) domains_.erase(it);
    }
}

std::optional<nlohmann::json> SimPreferences::get(const std::string& application,
                                                  const std::string& key, PrefHost host,
                                                  PrefUser user) const {
    return copy_value(key, application, user, host);
}

std::optional<std::vector<std::string>> SimPreferences::copy_key_list(
    const std::string& application, PrefUser user, PrefHost host) const {
    std::lock_guard lock(mutex_);
    auto it = domains_.find({application, user, host});
    if (it == domains_.end()) return std::nullopt;
    std::vector<std::string> keys;
    for (const auto& [key, value] : it->second.items())
        keys.push_back(key);
    return keys;
}

// Returns a copy taken under the lock. A missing domain and a missing key give the same empty
// result.
std::optional<nlohmann::json> SimPreferences::copy_value(const std::string& key,
                                                         const std::string& application,
                                                         PrefUser user, PrefHost host) const {
    std::lock_guard lock(mutex_);
    auto it = domains_.find({application, user, host});
    if (it == domains_.end()) return std::nullopt;
    auto value = it->second.find(key);
    if (value == it->second.end()) return std::nullopt;
    return *value;
}

// Strings are printed raw at the top level and quoted where needed only inside containers. Items
// sit four spaces deeper than indent and the closing bracket sits at indent: {"a": [1, "b c"]}
// prints a = ( after 4 spaces, 1 and "b c" after 8, and the closing ) after 4.
std::string SimPreferences::defaults_text(const nlohmann::json& value, int indent) {
    std::string pad(static_cast<std::size_t>(indent + 4), ' ');
    std::string close(static_cast<std::size_t>(indent), ' ');
    switch (value.type()) {
        case nlohmann::json::value_t::boolean:
            return value.get<bool>() ? "1" : "0";
        case nlohmann::json::value_t::number_float:
            return fmt::format("{}", value.get<double>());
        case nlohmann::json::value_t::number_integer:
        case nlohmann::json::value_t::number_unsigned:
            return value.dump();
        case nlohmann::json::value_t::string:
            return value.get<std::string>();
        case nlohmann::json::value_t::array: {
            std::string out = "(\n";
            for (std::size_t i = 0; i < value.size(); ++i) {
                const auto& e = value[i];
                out += pad + (e.is_string() ? quoted_if_needed(e.get<std::string>())
                                            : defaults_text(e, indent + 4));
                // Array items are separated by commas with none after the last, whereas each
                // dictionary entry below ends with a semicolon.
                out += i + 1 < value.size() ? ",\n" : "\n";
            }
            return out + close + ")";
        }
        case nlohmann::json::value_t::object: {
            std::string out = "{\n";
            for (const auto& [k, e] : value.items()) {
                out += pad + quoted_if_needed(k) + " = " +
                       (e.is_string() ? quoted_if_needed(e.get<std::string>())
                                      : defaults_text(e, indent + 4)) +
                       ";\n";
            }
            return out + close + "}";
        }
        default:
            return "";
    }
}

ProcessOutput SimPreferences::answer(const ProcessRequest& request) {
    // Works on a copy because the optional -currentHost is removed from the front, so verb, domain
    // and key have fixed positions afterwards: -currentHost read -g K becomes read, -g, K with the
    // current host.
    std::vector<std::string> args = request.args;
    PrefHost host = PrefHost::Any;
    if (!args.empty() && args[0] == "-currentHost") {
        host = PrefHost::Current;
        args.erase(args.begin());
    }
    if (args.size() < 2) return tool_failure("Command line interface to a user's defaults.");
    const std::string& verb = args[0];
    std::string domain = domain_of(args[1]);
    // Used only in error messages; lookups use domain.
    std::string shown = domain == kAnyApplication ? "kCFPreferencesAnyApplication" : domain;

    if (verb == "read") {
        if (args.size() == 2) {
            // The whole-domain branches use the map directly and so lock here, limited to this
            // block; the single-key branch below relies on copy_value to lock.
            std::lock_guard lock(mutex_);
            auto it = domains_.find({domain, PrefUser::Current, host});
            if (it == domains_.end())
                return tool_failure(fmt::format("\nDomain {} does not exist", shown));
            return ok(defaults_text(it->second) + "\n");
        }
        auto value = copy_value(args[2], domain, PrefUser::Current, host);
        if (!value) {
            return tool_failure(fmt::format("\nThe domain/default pair of ({}, {}) does not exist",
                                            shown, args[2]));
        }
        return ok(defaults_text(*value) + "\n");
    }
    if (verb == "write" && (args.size() == 4 || args.size() == 5)) {
        // Without a type option the value is stored as a string: write D K 5 stores the text 5,
        // while write D K -int 5 stores a number. Later reads print both as 5, but callers of
        // copy_value see different JSON types.
        std::optional<nlohmann::json> value = args.size() == 4
                                                  ? std::optional<nlohmann::json>(args[3])
                                                  : typed_value(args[3], args[4]);
        // A value that cannot be converted is refused before set is called, so the old one stays.
        if (!value)
            return tool_failure(
                "Rep argument is not a dictionary\nDefaults have not been changed.");
        set(domain, args[2], std::move(*value), host);
        return ok();
    }
    if (verb == "delete") {
        if (args.size() == 3) {
            // Deleting a single key fails if it does not exist, unlike deleting a whole domain
            // below, which succeeds either way.
            if (!copy_value(args[2], domain, PrefUser::Current, host)) {
                return tool_failure(fmt::format(
                    "\nDomain ({}) not found.\nDefaults have not been changed.", shown));
            }
            erase(domain, args[2], host);
            return ok();
        }
        std::lock_guard lock(mutex_);
        domains_.erase({domain, PrefUser::Current, host});
        return ok();
    }
    // Only export to standard output, written as -, is answered; another target falls through to
    // the general failure. A missing domain exports as an empty dictionary, where read would fail.
    if (verb == "export" && args.size() == 3 && args[2] == "-") {
        std::lock_guard lock(mutex_);
        auto it = domains_.find({domain, PrefUser::Current, host});
        return ok(xml_of(it == domains_.end() ? nlohmann::json::object() : it->second));
    }
    return tool_failure("Command line interface to a user's defaults.");
}

}  // namespace tessel_platform::sim
