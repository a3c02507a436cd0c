/*
 * Turns the window frame, application path and missing permissions into the JSON the guide starts
 * from. setup_object assembles the parts, and protocol_line makes any JSON value, later commands
 * included, into one line.
 */
#include "permission_guide/setup_line.h"

#include <fmt/format.h>

#include "platform/utf8.h"

namespace tessel_lib::permission_guide {

using nlohmann::json;

// At a scale factor of 2, x 200 and width 1601 become 100 and 800.5; dividing as double keeps the
// half.
json anchor_of(const std::optional<PhysicalFrame>& frame) {
    if (!frame) return nullptr;
    const double scale = frame->scale_factor;
    return {
        {"height", frame->height / scale},
        {"width", frame->width / scale},
        {"x", frame->x / scale},
        {"y", frame->y / scale},
    };
}

// Only the plural "why" text goes through fmt, which puts in the count. The "{name}" in "dragHint"
// is sent literally.
json guide_texts(std::size_t missing_count) {
    const bool one = missing_count == 1;
    return {
        {"title", one ? "开始使用前，先开好这项权限" : "开始使用前，先开好这几项权限"},
        {"why",
         one ? std::string("Keyloft要用到下面的系统权限。点「允许」，在系统设置里拖一下就好。")
             : fmt::format("Keyloft要用到下面 {} "
                           "项系统权限。点「开始设置」按顺序走完，每项只要在系统设置里拖一下。",
                           missing_count)},
        {"start", "开始设置"},
        {"allow", "允许"},
        {"waiting", "请在系统设置里完成"},
        {"done", "已完成"},
        {"allDone", "全部就绪，2 秒后自动关闭"},
        {"later", "以后再说"},
        {"footnote", "系统可能要你输一次开机密码"},
        {"dragHint", "把Keyloft拖进上面「{name}」的列表"},
        {"dragSub", "按住拖上去"},
        {"already", "列表里已有Keyloft？直接打开它的开关。"},
        {"relaunch", "重新打开Keyloft"},
        {"relaunchHint", "权限已打开，重新打开一次Keyloft才会生效"},
    };
}

json setup_object(const std::string& app_path, const std::optional<PhysicalFrame>& frame,
                  const std::vector<Permission>& missing) {
    // Made an array explicitly, so an empty list is written as [] and not as null.
    json items = json::array();
    for (const auto& permission : missing)
        items.push_back({
            {"desc", permission.desc},
            {"kind", permission.id},
            {"paneUrl", permission.pane_url},
            {"symbol", permission.symbol},
            {"title", permission.title},
        });
    return {
        {"anchor", anchor_of(frame)},
        {"appPath", tessel_platform::lossy_utf8(app_path)},
        {"items", std::move(items)},
        {"texts", guide_texts(missing.size())},
    };
}

// Line feeds inside strings are escaped by the dump, so the one added here is the only one and
// marks the end of the message. Invalid UTF-8 is replaced instead of throwing, and Chinese text
// stays as UTF-8.
std::string protocol_line(const json& value) {
    return value.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

}  // namespace tessel_lib::permission_guide
