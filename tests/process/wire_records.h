// The records that command answers and event payloads carry to the pages, as the pages rely on
// them: each record's keys in their declared order with the kind of each value; and a check
// of a text as the browser receives it against a kind.
//
// A kind is "bool", "text", "number" (an integer), "null", "any" (a kept foreign value), a
// record's name, "[kind]" (a list), "{kind}" (an object used as a map, its keys in ascending
// byte order), or alternatives joined by "|" ("text|null").
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tessel_test::wire {

// One key of a record and the kind its value must have. The kind stays plain text and is taken
// apart by Checker each time a value is checked.
struct Field {
    std::string key;
    std::string kind;
};

// The order of the fields is part of the rule, and a declared key is required: a key that can be
// empty is declared "text|null" and still has to be there.
struct Record {
    std::vector<Field> fields;
    // Keys the record does not declare are kept and written after its own, in byte order.
    bool keeps_foreign = false;
};

// The table is built once, at the first call. Kinds name other records by text, so the entries may
// stand in any order, but a misspelt name shows up only when a value of that kind is checked; an
// empty list never looks up its item's record. The std::less<> comparison lets a string_view be
// looked up without building a string.
inline const std::map<std::string, Record, std::less<>>& records() {
    static const std::map<std::string, Record, std::less<>> table = {
        // Settings and their sub-records.
        {"Config",
         {{{"scenes", "Scenes"},
           {"winKbsOff", "[text]"},
           {"winMode", "text"},
           {"capsHold", "bool"},
           {"launch", "[LaunchRule]"},
           {"guard", "Guard"},
           {"mouse", "{text}"},
           {"mouseKey", "{MouseKey}"},
           {"mine", "[Rule]"},
           {"apps", "[AppEntry]"},
           {"kb", "text"},
           {"kbManual", "bool"},
           {"layoutDetail", "text"},
           {"paused", "bool"},
           {"seq", "number"},
           {"autostartAsked", "bool"},
           {"habit", "Habit"},
           {"fill", "{bool}"},
           {"scroll", "Scroll"},
           {"lock", "Lock"},
           {"shot", "Shot"},
           {"capsAuto", "bool"},
           {"capsApps", "[CapsApp]"},
           {"cheatPop", "bool"},
           {"cheatTrig", "text"},
           {"cheatHoldMs", "number"}},
          true}},
        {"Scenes",
         {{{"win", "bool"},
           {"caps", "bool"},
           {"mouse", "bool"},
           {"fkeys", "bool"},
           {"launch", "bool"},
           {"guard", "bool"},
           {"habit", "bool"},
           {"fill", "bool"},
           {"scroll", "bool"},
           {"lock", "bool"},
           {"shot", "bool"}},
          true}},
        {"Guard", {{{"cmdQ", "bool"}, {"f11", "bool"}, {"insert", "bool"}}, true}},
        {"Habit",
         {{{"ctrlCopy", "bool"}, {"homeEnd", "bool"}, {"cutFile", "bool"}, {"enterOpen", "bool"}},
          true}},
        {"Scroll", {{{"mouse", "text"}, {"pad", "text"}, {"smooth", "bool"}}, true}},
        {"Lock", {{{"code", "text"}, {"act", "text"}}, true}},
        {"Shot", {{{"code", "text"}, {"act", "text"}}, true}},
        {"Rule",
         {{{"id", "number"},
           {"from", "text"},
           {"how", "text"},
           {"keep", "bool"},
           {"kind", "text"},
           {"to", "text"},
           {"toMods", "[text]"},
           {"toLabel", "text"},
           {"app", "text"},
           {"appPath", "text"},
           {"scope", "text"},
           {"apps", "[text]"},
           {"on", "bool"}},
          true}},
        {"AppEntry",
         {{{"bundle", "text"}, {"name", "text"}, {"path", "text"}, {"paused", "bool"}}, true}},
        {"CapsApp",
         {{{"bundle", "text"}, {"name", "text"}, {"path", "text"}, {"lang", "text"}}, true}},
        {"MouseKey", {{{"to", "text"}, {"toMods", "[text]"}, {"toLabel", "text"}}, true}},
        {"LaunchRule", {{{"code", "text"}, {"app", "text"}, {"path", "text"}}, true}},
        // Answers of the commands.
        {"Status",
         {{{"accessibility", "bool"},
           {"inputMonitoring", "bool"},
           {"running", "bool"},
           {"version", "text"},
           {"dev", "bool"},
           {"osMajor", "number"},
           {"autostart", "bool"},
           {"secure", "SecureInputInfo|null"}}}},
        {"Keyboard",
         {{{"id", "text"},
           {"vendor", "number"},
           {"product", "number"},
           {"name", "text"},
           {"transport", "text"},
           {"builtin", "bool"},
           {"apple", "bool"}}}},
        {"InstalledApp",
         {{{"bundle", "text"}, {"name", "text"}, {"path", "text"}, {"icon", "text"}}}},
        {"RunningApp",
         {{{"bundle", "text"}, {"name", "text"}, {"pid", "number"}, {"icon", "text"}}}},
        {"RunningApps", {{{"front", "text"}, {"apps", "[RunningApp]"}}}},
        {"ShortcutGroup", {{{"name", "text"}, {"items", "[ShortcutItem]"}}}},
        {"ShortcutItem", {{{"title", "text"}, {"keys", "text"}, {"on", "bool"}}}},
        {"CheatSheet", {{{"app", "RunningApp"}, {"groups", "[ShortcutGroup]"}, {"close", "text"}}}},
        {"WindowSpaceState",
         {{{"supported", "bool"}, {"selected", "text|null"}, {"options", "[WindowSpaceOption]"}}}},
        {"WindowSpaceOption",
         {{{"space_uuid", "text"},
           {"display_id", "text"},
           {"screen_number", "number"},
           {"screen_name", "text|null"},
           {"is_primary_screen", "bool"},
           {"desktop_number", "number"},
           {"window_here", "bool"}}}},
        // Payloads of the events.
        {"SecureInputInfo", {{{"mode", "text"}, {"app", "text"}, {"title", "text"}}}},
        {"KeyTaken", {{{"code", "text"}, {"apps", "[text]"}, {"taken", "bool"}}}},
        {"KeyTest", {{{"code", "text"}, {"button", "number"}, {"note", "text"}, {"up", "bool"}}}},
        {"ScrollTest",
         {{{"pad", "bool"}, {"handUp", "bool"}, {"pageDown", "bool"}, {"other", "bool"}}}},
    };
    return table;
}

// Checks texts as received, and remembers which records it met with a value.
class Checker {
  public:
    using Json = nlohmann::ordered_json;

    // Empty when `text` is one compact JSON value of `kind`, written as the program's writer
    // writes it; else what differs.
    std::string check(const std::string& text, std::string_view kind) {
        // The last argument makes a bad text come back as a discarded value instead of an
        // exception. The ordered type keeps the keys as they were received; plain nlohmann::json
        // would sort them and hide a wrong order.
        Json value = Json::parse(text, nullptr, false);
        if (value.is_discarded()) return "not JSON: " + text;
        // Writing the value again and comparing the bytes catches what parsing forgives: {"a": 1}
        // parses, but comes back as {"a":1}.
        if (value.dump() != text) return "not the compact form: " + text;
        // "$" stands for the whole value, and each level adds to it, so a reason can name a place
        // such as $.options[0].space_uuid.
        return of_kind(value, kind, "$");
    }
    // The names gather over all calls of check. A record is added only once a value of it has
    // passed, so a name found here also shows that the list meant to hold it was not empty.
    const std::set<std::string>& seen() const { return seen_; }

  private:
    // Tries the alternatives from left to right and takes the first that fits. If none does, the
    // reason returned is that of the last one, so a bad value of "text|null" is reported as not
    // null. The split pays no heed to brackets: alternatives belong at the outermost level of a
    // kind.
    std::string of_kind(const Json& v, std::string_view kind, const std::string& at) {
        std::string why;
        for (std::size_t start = 0;;) {
            auto bar = kind.find('|', start);
            // For "text|null" the first turn takes 4 characters from 0, the second starts at 5.
            // There find gives npos, and substr cuts the huge length down to the rest, "null".
            why = of_one_kind(v, kind.substr(start, bar - start), at);
            if (why.empty() || bar == std::string_view::npos) return why;
            start = bar + 1;
        }
    }

    // Takes a kind without alternatives. The fixed words are tried first, then the brackets, and
    // whatever is left must be a record's name, so no record may be called by one of the fixed
    // words.
    std::string of_one_kind(const Json& v, std::string_view kind, const std::string& at) {
        auto fail = [&] { return at + ": " + v.dump() + " is not " + std::string(kind); };
        if (kind == "bool") return v.is_boolean() ? "" : fail();
        if (kind == "text") return v.is_string() ? "" : fail();
        // A number written with a fraction or exponent parses as floating point and is refused,
        // even 3.0.
        if (kind == "number") return v.is_number_integer() ? "" : fail();
        if (kind == "null") return v.is_null() ? "" : fail();
        if (kind == "any") return sorted_at_every_depth(v, at);
        // Drops the brackets, "[LaunchRule]" giving "LaunchRule"; for a record's name the result
        // is not used. The kind must not be empty, or substr throws.
        std::string_view inner = kind.substr(1, kind.size() - 2);
        if (kind.front() == '[') {
            if (!v.is_array()) return fail();
            for (std::size_t i = 0; i < v.size(); ++i)
                if (auto why = of_kind(v[i], inner, at + "[" + std::to_string(i) + "]");
                    !why.empty())
                    return why;
            return "";
        }
        if (kind.front() == '{') {
            if (!v.is_object()) return fail();
            // Optional, because an empty string is itself a possible first key and would fail the
            // comparison below if it were the starting value.
            std::optional<std::string> last;
            for (const auto& [key, item] : v.items()) {
                // The comparison is by bytes, not by number: "10" has to come before "9".
                if (last && key <= *last) return at + ": map keys out of order at " + key;
                last = key;
                if (auto why = of_kind(item, inner, at + "." + key); !why.empty()) return why;
            }
            return "";
        }
        auto record = records().find(kind);
        if (record == records().end()) return at + ": no record " + std::string(kind);
        return of_record(v, record->first, record->second, at);
    }

    std::string of_record(const Json& v, const std::string& name, const Record& record,
                          const std::string& at) {
        if (!v.is_object()) return at + ": " + v.dump() + " is not a " + name;
        // One iterator moves through the value in step with the declared fields, so a missing,
        // extra or swapped key shows at the first place that differs. A Lock that starts with
        // "act" is told that "code" belongs there.
        auto item = v.items().begin();
        for (const auto& field : record.fields) {
            // The end has to be tested before the key is read, since there is no key at the end.
            if (item == v.items().end() || item.key() != field.key)
                return at + ": " + name + " has " +
                       (item == v.items().end() ? "no more keys" : "\"" + item.key() + "\"") +
                       " where \"" + field.key + "\" belongs";
            if (auto why = of_kind(item.value(), field.kind, at + "." + field.key); !why.empty())
                return why;
            ++item;
        }
        // What remains are foreign keys. They are compared only with each other, so one that sorts
        // before a declared key is still right after it.
        std::optional<std::string> last;
        for (; item != v.items().end(); ++item) {
            if (!record.keeps_foreign) return at + ": " + name + " has no key " + item.key();
            if (last && item.key() <= *last)
                return at + ": foreign keys of " + name + " out of order at " + item.key();
            last = item.key();
            if (auto why = sorted_at_every_depth(item.value(), at + "." + *last); !why.empty())
                return why;
        }
        // Reached only when every key has passed. Nested records are added before the one that
        // holds them, and stay even if that one then fails.
        seen_.insert(name);
        return "";
    }

    // Lists keep their order and only their items are looked into. An object goes through the
    // "{any}" check, which compares its keys and comes back here for each value, so the two call
    // each other down to the plain values.
    std::string sorted_at_every_depth(const Json& v, const std::string& at) {
        if (v.is_array()) {
            for (const auto& item : v)
                if (auto why = sorted_at_every_depth(item, at); !why.empty()) return why;
        } else if (v.is_object()) {
            return of_one_kind(v, "{any}", at);
        }
        return "";
    }

    std::set<std::string> seen_;
};

}  // namespace tessel_test::wire
