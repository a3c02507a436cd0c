/*
 * Builds the application list in three stages: candidate paths are gathered folder by folder, each
 * bundle is opened for its identifier, name and icon, and the result is sorted by name. The order
 * of the folders matters, because the first bundle with a given identifier is kept and later ones
 * are dropped. Folders, bundles and identifiers that cannot be read are passed over without an
 * error.
 */
#include "system/installed_apps.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_set>

#include "platform/utf8.h"
#include "system/app_icons.h"
#include "system/keyboards_query.h"

namespace tessel_lib::system {
namespace {

// The extension of a file name: after its last dot, unless that dot starts the name.
std::string_view extension_of(std::string_view name) {
    std::size_t dot = name.rfind('.');
    // "Foo.app" gives "app", while ".app" and "Foo" give nothing, so a bare ".app" is not taken
    // for an application.
    if (dot == std::string_view::npos || dot == 0) return {};
    return name.substr(dot + 1);
}

bool is_app(std::string_view name) {
    return extension_of(name) == "app";
}

// Folders beginning with "/System" hold applications only at their top level.
bool is_system_folder(std::string_view folder) {
    return folder.starts_with("/System");
}

std::vector<std::string> application_folders(const tessel_platform::Environment& env) {
    // HOME must be UTF-8 to name a folder; otherwise the fifth folder is "/Applications" again.
    std::string home = env.home.value_or("");
    if (!tessel_platform::valid_utf8(home)) home.clear();
    return {"/Applications", "/Applications/Utilities", "/System/Applications",
            "/System/Applications/Utilities", home + "/Applications"};
}

std::vector<std::string> candidate_paths(const tessel_platform::Environment& env,
                                         tessel_platform::AppBundles& bundles) {
    std::vector<std::string> paths;
    for (const std::string& folder : application_folders(env)) {
        auto entries = bundles.list_folder(folder);
        if (!entries) continue;
        for (const tessel_platform::FolderEntry& entry : *entries) {
            std::string path = folder + "/" + entry.name;
            if (is_app(entry.name)) {
                // A bundle is taken as it stands and not searched inside. A plain folder is
                // searched one level down: "/Applications/Tools/X.app" is found,
                // "/Applications/Tools/Old/X.app" is not.
                paths.push_back(std::move(path));
            } else if (!is_system_folder(folder) && entry.is_directory) {
                auto inner = bundles.list_folder(path);
                if (!inner) continue;
                for (const tessel_platform::FolderEntry& e : *inner)
                    if (is_app(e.name)) paths.push_back(path + "/" + e.name);
            }
        }
    }
    // The Finder lies outside the searched folders, so it is added by hand.
    paths.emplace_back(kFinderPath);
    return paths;
}

// "X.app.app" shows as "X".
std::string without_app_suffixes(std::string name) {
    while (name.ends_with(".app"))
        name.resize(name.size() - 4);
    return name;
}

// The root locale keeps the order the same whatever the user's language; Turkish rules, for one,
// would lower "I" to a dotless letter.
std::string lower_case(const std::string& text) {
    std::string out;
    icu::UnicodeString::fromUTF8(text).toLower(icu::Locale::getRoot()).toUTF8String(out);
    return out;
}

void sort_by_name(std::vector<InstalledApp>& apps) {
    // Each key is computed once here rather than at every comparison. The applications are moved
    // out and then moved back into the same slots.
    std::vector<std::pair<std::string, InstalledApp>> keyed;
    keyed.reserve(apps.size());
    for (InstalledApp& app : apps)
        keyed.emplace_back(lower_case(app.name), std::move(app));
    // Stable, so that names equal but for case keep the order in which their folders were
    // searched.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < apps.size(); ++i)
        apps[i] = std::move(keyed[i].second);
}

}  // namespace

std::vector<InstalledApp> installed_apps(const tessel_platform::Environment& env,
                                         tessel_platform::AppBundles& bundles) {
    std::vector<InstalledApp> apps;
    std::unordered_set<std::string> opened, seen;
    for (const std::string& path : candidate_paths(env, bundles)) {
        // A path found again (/Applications/Utilities is searched twice, and /Applications too
        // without HOME) is a bundle already listed or left out.
        if (!opened.insert(path).second) continue;
        std::unique_ptr<tessel_platform::AppBundle> bundle = bundles.open_bundle(path);
        if (!bundle) continue;
        std::optional<std::string> id = bundle->identifier();
        if (!id) continue;
        InstalledApp app;
        // The suffix comes off before the name is shortened, since a shortened name might no
        // longer end in ".app".
        app.name = tessel_platform::shown_text(
            tessel_platform::lossy_utf8(without_app_suffixes(bundle->display_name())));
        app.path = tessel_platform::lossy_utf8(path);
        app.icon = app_icon_png(env, *bundle, *id).value_or("");
        // Identifiers are compared by their raw bytes, as is the icon key; two that differ only in
        // invalid bytes remain separate entries.
        if (!seen.insert(*id).second) continue;
        app.bundle = tessel_platform::lossy_utf8(*id);
        apps.push_back(std::move(app));
    }
    sort_by_name(apps);
    return apps;
}

}  // namespace tessel_lib::system
