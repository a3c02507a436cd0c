// The records that travel to the pages as event payloads or inside command answers, each with
// its one JSON writer: exactly its keys, in their fixed order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/records.h"
#include "shortcuts/records.h"

namespace tessel_lib {

// Objects keep the order their keys were written in.
using OrderedJson = nlohmann::ordered_json;

// Built by the engine (key-test report, intercept watch, scroll test); written here.
using engine::KeyTaken;
using engine::KeyTest;
using engine::ScrollTest;

struct SecureInputInfo {
    std::string mode;
    std::string app;
    std::string title;
    bool operator==(const SecureInputInfo&) const = default;
};

using shortcuts::RunningApp;
using shortcuts::ShortcutGroup;
using shortcuts::ShortcutItem;

struct RunningApps {
    std::string front;
    std::vector<RunningApp> apps;
    bool operator==(const RunningApps&) const = default;
};

struct CheatSheet {
    RunningApp app;
    std::vector<ShortcutGroup> groups;
    std::string close;
    bool operator==(const CheatSheet&) const = default;
};

OrderedJson to_json(const KeyTest& record);
OrderedJson to_json(const KeyTaken& record);
OrderedJson to_json(const ScrollTest& record);
OrderedJson to_json(const SecureInputInfo& record);
OrderedJson to_json(const RunningApp& record);
OrderedJson to_json(const RunningApps& record);
OrderedJson to_json(const ShortcutItem& record);
OrderedJson to_json(const ShortcutGroup& record);
OrderedJson to_json(const CheatSheet& record);
// A list of records, or null for none.
OrderedJson to_json(const std::optional<SecureInputInfo>& record);
OrderedJson to_json(const std::optional<CheatSheet>& record);
OrderedJson to_json(const std::vector<ShortcutGroup>& groups);

// Compact text, no white space. Text from other programs may not be valid UTF-8: invalid
// sequences become U+FFFD instead of failing the whole answer.
std::string compact_text(const OrderedJson& value);

}  // namespace tessel_lib
