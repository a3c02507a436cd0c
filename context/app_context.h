// The constant description of the program that start-up hands to the desktop shell: identity,
// the declared window, security scopes, the access list, development and bundle settings,
// and the page set. Nothing in it is read from disk or changes while the program runs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "context/access_list.h"
#include "context/identity.h"
#include "context/page_set.h"
#include "platform/result.h"
#include "platform/webshell/desktop_shell.h"
#include "platform/webshell/window.h"

namespace tessel_context {

struct SecuritySettings {
    std::optional<std::string> content_security_policy;  // none
    std::optional<std::string> dev_content_security_policy;
    bool local_files_enabled = true;
    std::vector<std::string> local_file_scope_allow;  // "$APPCACHE/icons/**", ...
    std::vector<std::string> local_file_scope_deny;
};

struct DevSettings {
    std::string dev_url;      // the development page server
    std::string built_pages;  // folder of the built pages, relative to the native project
};

struct BundleSettings {
    std::vector<std::string> icons;
    std::vector<std::string> external_programs;
};

struct AppContext {
    IdentitySettings identity;
    std::vector<tessel_platform::webshell::WindowConfig> windows;
    SecuritySettings security;
    DevSettings dev;
    BundleSettings bundle;
    AppIdentity package;
    std::vector<std::uint8_t> default_window_icon;  // 32 x 32 RGBA
    AccessList access = AccessList({});
    PageSet pages;

    const std::string& identifier() const { return identity.identifier; }
    // The declared window whose label is exactly `label`.
    const tessel_platform::webshell::WindowConfig* window(std::string_view label) const;
};

// The settings window "main" as declared.
tessel_platform::webshell::WindowConfig main_window_config();

// Takes ownership of the page set; fails when the page set or icon is unusable.
tessel_platform::Result<AppContext> build_app_context(PageSet pages);

// What the desktop shell takes from the context. The context must outlive the shell.
tessel_platform::webshell::ShellConfig shell_config(const AppContext& context);

// The page set and the source tree's resource folder of a development build ("tutorials"
// and "icons" live there when the program does not run from a bundle).
const char* development_resource_dir();

}  // namespace tessel_context
