/*
 * Builds RunningApp records from the workspace's list of running applications, either for the
 * application in front or as a sorted list. Both ways go through running_app, which fills in the
 * shown name and the icon. The list is filtered first, then sorted by a lower-case key kept beside
 * each record, and the keys are dropped at the end.
 */
#include "shortcuts/running_apps.h"

#include <algorithm>
#include <set>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "platform/utf8.h"

namespace tessel_lib::shortcuts {

namespace {

constexpr int kRegularPolicy = 0;

RunningApp running_app(const tessel_platform::RunningApplication& app, const IconOf& icon_of) {
    RunningApp out;
    out.bundle = app.bundle_id;
    // The workspace takes the name from the bundle, which can hold any amount of text.
    out.name = tessel_platform::shown_text(app.name.empty() ? app.bundle_id : app.name);
    // An empty icon_of would throw when called, so it is tested first; a missing icon becomes the
    // empty string.
    if (icon_of) out.icon = icon_of(app.bundle_id, app.path).value_or("");
    out.pid = app.pid;
    return out;
}

std::string lower_case(const std::string& text) {
    std::string out;
    // The root locale keeps the sort order independent of the user's language, since Turkish
    // rules, for one, lower-case "I" differently.
    icu::UnicodeString::fromUTF8(text).toLower(icu::Locale::getRoot()).toUTF8String(out);
    return out;
}

}  // namespace

std::optional<RunningApp> front_app_info(tessel_platform::Workspace& workspace,
                                         const IconOf& icon_of) {
    auto front = workspace.frontmost_bundle_id();
    if (!front) return std::nullopt;
    for (const auto& app : workspace.running_applications())
        if (app.bundle_id == *front) return running_app(app, icon_of);
    return std::nullopt;
}

std::vector<RunningApp> running_apps(tessel_platform::Workspace& workspace, const IconOf& icon_of) {
    std::vector<std::pair<std::string, RunningApp>> keyed;
    std::set<std::string> seen;
    for (const auto& app : workspace.running_applications()) {
        if (app.activation_policy != kRegularPolicy || app.bundle_id.empty()) continue;
        // The first process of a bundle wins; later ones are skipped before their icon is looked
        // up.
        if (!seen.insert(app.bundle_id).second) continue;
        RunningApp record = running_app(app, icon_of);
        keyed.emplace_back(lower_case(record.name), std::move(record));
    }
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<RunningApp> out;
    out.reserve(keyed.size());
    for (auto& [key, record] : keyed)
        out.push_back(std::move(record));
    return out;
}

}  // namespace tessel_lib::shortcuts
