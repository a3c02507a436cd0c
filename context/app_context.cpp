/*
 * Assembles the constant program description and derives the shell's configuration from it.
 * build_app_context checks the page set and the icon before filling anything in, so a caller gets
 * a complete context or an error. shell_config then ties the shell's page and access callbacks to
 * that same context rather than to a copy.
 */
#include "context/app_context.h"

#include <fmt/format.h>

#include "context/generated.h"

namespace tessel_context {

using tessel_platform::error;
using tessel_platform::Result;
namespace ws = tessel_platform::webshell;

namespace {

// Four bytes per pixel, 4096 in all.
constexpr std::size_t kIconBytes = 32 * 32 * 4;

}  // namespace

ws::WindowConfig main_window_config() {
    ws::WindowConfig w;
    w.label = "main";
    w.page = "index.html";
    w.title = "Keyloft";
    w.create_at_start = false;  // the setup step builds it, hidden
    w.inner_size = {1120, 780};
    w.min_inner_size = ws::LogicalSize{760, 560};
    w.title_bar_style = ws::TitleBarStyle::Overlay;
    w.hidden_title = true;
    return w;
}

// The pointer leads into windows, so changing that vector can invalidate it; null when no label
// matches.
const ws::WindowConfig* AppContext::window(std::string_view label) const {
    for (const auto& w : windows)
        if (w.label == label) return &w;
    return nullptr;
}

Result<AppContext> build_app_context(PageSet pages) {
    // Page lookup tries this entry last, so with it present every request path finds some page.
    if (!pages.find("/index.html")) return error("the page set has no /index.html");
    auto icon = built_in_window_icon();
    if (icon.size() != kIconBytes)
        return error(fmt::format("the window icon has {} bytes, not {}", icon.size(), kIconBytes));
    AppContext c;
    c.identity = identity_settings();
    c.windows = {main_window_config()};
    c.security.local_file_scope_allow = {"$APPCACHE/icons/**", "$RESOURCE/tutorials/**"};
    c.dev.dev_url = "http://127.0.0.1:1437/";
    c.dev.built_pages = "../dist";
    c.bundle.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                      "icons/icon.icns", "icons/icon.png"};
    c.bundle.external_programs = {"target/helpers/tpwr-permission-guide"};
    c.package = app_identity();
    c.default_window_icon.assign(icon.begin(), icon.end());
    c.access = app_access_list();
    c.pages = std::move(pages);
    return c;
}

ws::ShellConfig shell_config(const AppContext& context) {
    ws::ShellConfig s;
    s.identifier = context.identity.identifier;
    s.windows = context.windows;
    // Captured by reference: this callback and the access one read the context at each call, so it
    // must stay in place while they can run.
    s.pages = [&context](std::string_view path) { return context.pages.serve(path); };
    s.file_scopes = context.security.local_file_scope_allow;
    s.access = [&context](std::string_view label, std::string_view op) {
        return context.access.allows(label, op);
    };
    return s;
}

}  // namespace tessel_context
