/*
 * Pins down the application context built from the built-in page set, and the list of operations
 * its windows may call. The context tests build a fresh context, stop if the result is an error,
 * and compare its identity, window settings and icon pixels with literal values. One more test
 * builds from a page set lacking the settings document and expects an error. The access test asks
 * about pairs of window label and operation, then counts the grants by group, so adding or
 * removing a grant means updating the expected numbers here.
 */
#include <gtest/gtest.h>

#include <set>

#include "context/app_context.h"

namespace {

namespace ws = tessel_platform::webshell;
using tessel_context::AccessList;

TEST(AppContext, IdentityWindowAndScopes) {
    auto ctx = tessel_context::build_app_context(tessel_context::built_in_page_set());
    ASSERT_TRUE(ctx.ok()) << ctx.error();
    EXPECT_EQ(ctx->identifier(), "com.brindle.tessel");
    EXPECT_EQ(ctx->identity.product_name, "Keyloft");
    EXPECT_EQ(ctx->package.version.to_string(), "0.9.0");
    EXPECT_EQ(ctx->package.short_name, "tessel");
    EXPECT_EQ(ctx->package.description, "Keyloft：给电脑小白用的中文 Mac 改键软件");
    EXPECT_EQ(ctx->security.local_file_scope_allow,
              (std::vector<std::string>{"$APPCACHE/icons/**", "$RESOURCE/tutorials/**"}));
    EXPECT_FALSE(ctx->security.content_security_policy.has_value());
    EXPECT_EQ(ctx->dev.dev_url, "http://127.0.0.1:1437/");
    EXPECT_EQ(ctx->bundle.external_programs,
              std::vector<std::string>{"target/helpers/tpwr-permission-guide"});

    ASSERT_EQ(ctx->windows.size(), 1u);
    // Stops the test on a null pointer, because the last check dereferences the result of the same
    // lookup.
    ASSERT_NE(ctx->window("main"), nullptr);
    // Window labels are matched with case, so "Main" does not find "main".
    EXPECT_EQ(ctx->window("Main"), nullptr);
    EXPECT_EQ(ctx->window("cheat"), nullptr);
    ws::WindowConfig want;  // the shell's defaults, then what the program sets
    want.label = "main";
    want.page = "index.html";
    want.title = "Keyloft";
    want.create_at_start = false;
    want.inner_size = {1120, 780};
    want.min_inner_size = ws::LogicalSize{760, 560};
    want.title_bar_style = ws::TitleBarStyle::Overlay;
    want.hidden_title = true;
    // Comparing the whole struct also covers the fields not set above: they must still have the
    // shell's defaults.
    EXPECT_EQ(*ctx->window("main"), want);
}

// The window icon is the drawn application icon: transparent margin, an opaque body, and more
// than one colour in it (a missing or blank icon file would give 4,096 zero bytes).
TEST(AppContext, WindowIconIsTheDrawnIcon) {
    auto ctx = tessel_context::build_app_context(tessel_context::built_in_page_set());
    ASSERT_TRUE(ctx.ok()) << ctx.error();
    const auto& rgba = ctx->default_window_icon;
    // The size has to be right before the indexing below: 32 by 32 pixels at four bytes each is
    // 4,096.
    ASSERT_EQ(rgba.size(), 32u * 32u * 4u);
    // Pixels are stored row by row with alpha as the fourth byte, so (16, 16) reads index (16 * 32
    // + 16) * 4 + 3 = 2115.
    auto alpha = [&](int x, int y) { return rgba[(y * 32 + x) * 4 + 3]; };
    EXPECT_EQ(alpha(0, 0), 0) << "the corner lies outside the rounded body";
    EXPECT_EQ(alpha(16, 16), 255);
    std::set<std::uint32_t> colours;
    // Packs red, green and blue into one number, so 0x12, 0x34, 0x56 becomes 0x123456. Skipping
    // pixels that are not fully opaque keeps blended edges from counting as extra colours.
    for (std::size_t i = 0; i < rgba.size(); i += 4)
        if (rgba[i + 3] == 255) colours.insert(rgba[i] << 16 | rgba[i + 1] << 8 | rgba[i + 2]);
    EXPECT_GE(colours.size(), 3u);
}

TEST(AppContext, WithoutTheSettingsDocumentTheContextFails) {
    // The set holds only /cheat.html, so there is no /index.html to find.
    std::vector<std::uint8_t> bytes = {0};
    auto ctx =
        tessel_context::build_app_context(tessel_context::PageSet({{"/cheat.html", bytes, 1}}, {}));
    EXPECT_FALSE(ctx.ok());
}

TEST(AccessList, BothWindowsGetTheCoreDefaultsAndWindowDrags) {
    AccessList access = tessel_context::app_access_list();
    EXPECT_EQ(access.granted().size(), 93u);
    struct Case {
        std::string label, op;
        bool allowed;
    };
    // The refusals cover different reasons: a group with no grants at all (autostart), an
    // ungranted operation in a granted group (window:set_size), and labels that are unknown,
    // differently cased or empty.
    std::vector<Case> cases = {
        {"main", "event:listen", true},           {"cheat", "event:listen", true},
        {"main", "event:unlisten", true},         {"cheat", "window:start_dragging", true},
        {"main", "window:toggle_maximize", true}, {"main", "tray:set_menu", true},
        {"main", "autostart:enable", false},      {"cheat", "notification:notify", false},
        {"main", "window:set_size", false},       {"settings", "event:listen", false},
        {"Main", "event:listen", false},          {"", "event:listen", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(access.allows(c.label, c.op), c.allowed) << c.label << " " << c.op;
    // The same pair is allowed in the table above; only the page's origin differs here.
    EXPECT_FALSE(access.allows("main", "event:listen", /*own_page=*/false));

    std::map<std::string, int> per_group;
    // The group is the text before the colon, so "event:listen" counts under "event". A name
    // without a colon would become a group of its own and fail the comparison.
    for (const auto& op : access.granted())
        ++per_group[op.substr(0, op.find(':'))];
    EXPECT_EQ(per_group, (std::map<std::string, int>{{"app", 8},
                                                     {"event", 4},
                                                     {"image", 5},
                                                     {"menu", 22},
                                                     {"path", 8},
                                                     {"resources", 1},
                                                     {"tray", 12},
                                                     {"webview", 4},
                                                     {"window", 29}}));
}

}  // namespace
