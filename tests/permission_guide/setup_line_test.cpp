/*
 * Compares the setup line sent to the guide with its exact expected bytes. Pretend permission
 * checks feed permission_list, missing_permissions keeps the entries that failed, and setup_object
 * joins them with the app path and the window frame before protocol_line makes the text. Any
 * change of wording, key order or number format therefore shows up here.
 */
#include <gtest/gtest.h>

#include "permission_guide/setup_line.h"

namespace {

using namespace tessel_lib::permission_guide;

// The answers are captured by value because the returned functions outlive this call's parameters.
PermissionChecks checks(bool trusted, bool input, std::uint32_t major) {
    return {[trusted] { return trusted; }, [input] { return input; }, [major] { return major; }};
}

// Keys stand in alphabetical order, here and in the texts below, because the comparison is by
// bytes.
const std::string kAccessibilityItem =
    R"({"desc":"让Keyloft能把你按的键换成别的键","kind":"accessibility","paneUrl":"x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility","symbol":"keyboard","title":"辅助功能"})";
const std::string kInputItem =
    R"({"desc":"让Keyloft知道你按了哪个键、点了哪个鼠标键","kind":"inputMonitoring","paneUrl":"x-apple.systempreferences:com.apple.preference.security?Privacy_ListenEvent","symbol":"eye","title":"输入监控"})";
// Holds the texts that do not depend on how many permissions are missing. It ends in a comma
// because each case adds "title", "waiting" and "why", which sort after these keys.
const std::string kSharedTexts =
    R"("allDone":"全部就绪，2 秒后自动关闭","allow":"允许","already":"列表里已有Keyloft？直接打开它的开关。","done":"已完成","dragHint":"把Keyloft拖进上面「{name}」的列表","dragSub":"按住拖上去","footnote":"系统可能要你输一次开机密码","later":"以后再说","relaunch":"重新打开Keyloft","relaunchHint":"权限已打开，重新打开一次Keyloft才会生效","start":"开始设置",)";

TEST(SetupLine, ByteForByte) {
    struct Case {
        const char* name;
        bool trusted, input;
        std::optional<PhysicalFrame> frame;
        std::string want;
    };
    // The anchor is the physical frame divided by its scale: 200, 100, 960, 640 at scale 2 gives x
    // 100, y 50, width 480, height 320. Without a frame it is null. The title and the "why" text
    // change between one and two missing permissions.
    const Case cases[] = {
        {"both missing, no main window", false, false, std::nullopt,
         R"({"anchor":null,"appPath":"/Applications/Keyloft.app","items":[)" + kAccessibilityItem +
             "," + kInputItem + R"(],"texts":{)" + kSharedTexts +
             R"("title":"开始使用前，先开好这几项权限","waiting":"请在系统设置里完成","why":"Keyloft要用到下面 2 项系统权限。点「开始设置」按顺序走完，每项只要在系统设置里拖一下。"}})"
             "\n"},
        {"Input Monitoring missing, window at twice the scale", true, false,
         PhysicalFrame{200, 100, 960, 640, 2},
         R"({"anchor":{"height":320.0,"width":480.0,"x":100.0,"y":50.0},"appPath":"/Applications/Keyloft.app","items":[)" +
             kInputItem + R"(],"texts":{)" + kSharedTexts +
             R"("title":"开始使用前，先开好这项权限","waiting":"请在系统设置里完成","why":"Keyloft要用到下面的系统权限。点「允许」，在系统设置里拖一下就好。"}})"
             "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto missing = missing_permissions(permission_list(checks(c.trusted, c.input, 14)));
        EXPECT_EQ(protocol_line(setup_object("/Applications/Keyloft.app", c.frame, missing)),
                  c.want);
    }
}

TEST(SetupLine, AccessibilityTitleFollowsTheSystemVersion) {
    // The title changes between versions 26 and 27, so both sides of that step are tried; version
    // 0 gets the older title.
    for (auto [major, title] : {std::pair<std::uint32_t, const char*>{0, "辅助功能"},
                                {26, "辅助功能"},
                                {27, "设备控制和数据访问"},
                                {28, "设备控制和数据访问"}}) {
        const auto list = permission_list(checks(false, true, major));
        EXPECT_EQ(list[0].title, title) << major;
        const auto line =
            protocol_line(setup_object("/A.app", std::nullopt, missing_permissions(list)));
        // "title" is the item's last key, so the closing brace in the search makes the whole title
        // match, not just its beginning.
        EXPECT_NE(line.find(std::string(R"("symbol":"keyboard","title":")") + title + "\"}"),
                  std::string::npos)
            << line;
    }
}

TEST(SetupLine, AppPathThatIsNotUtf8IsMendedAndNegativeOriginsKeepTheirSign) {
    const auto missing = missing_permissions(permission_list(checks(false, true, 14)));
    // The byte 0xff cannot occur in UTF-8 and is replaced by U+FFFD, the bytes EF BF BD. Halving
    // -300, -10, 3, 1 gives -150, -5, 1.5, 0.5: signs and fractions are kept, not rounded.
    const auto setup =
        setup_object("/Volumes/\xff/Keyloft.app", PhysicalFrame{-300, -10, 3, 1, 2}, missing);
    EXPECT_EQ(setup["appPath"], "/Volumes/\xEF\xBF\xBD/Keyloft.app");
    EXPECT_EQ(setup["anchor"].dump(), R"({"height":0.5,"width":1.5,"x":-150.0,"y":-5.0})");
}

TEST(Permissions, MissingKeepsListOrderAndAsksEachCheckOnce) {
    int asked_trust = 0, asked_input = 0;
    // The comma operator counts the call, then answers false, so both permissions are missing.
    PermissionChecks c{[&] { return ++asked_trust, false; }, [&] { return ++asked_input, false; },
                       [] { return 14u; }};
    const auto missing = missing_permissions(permission_list(c));
    // Must stop the test on a mismatch, since the lines below index both entries.
    ASSERT_EQ(missing.size(), 2u);
    EXPECT_EQ(missing[0].id, kAccessibility);
    EXPECT_EQ(missing[1].id, kInputMonitoring);
    // One call each covers listing and filtering together, so missing_permissions has to work from
    // the stored answers instead of asking again.
    EXPECT_EQ(asked_trust, 1);
    EXPECT_EQ(asked_input, 1);
}

}  // namespace
