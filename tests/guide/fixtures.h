// Shared pieces of the guide's tests: setups with the main program's texts, a text engine
// with fixed metrics, and a sink that keeps the event lines.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "event_sink.h"
#include "protocol.h"
#include "text.h"

namespace guide_test {

using namespace tessel_guide;

// Not "Setup": inside a test fixture that name is the misspelt SetUp of GoogleTest.
using GuideSetup = tessel_guide::Setup;

inline Texts mainProgramTexts(std::size_t items) {
    Texts t;
    t.title = items > 1 ? "开始使用前，先开好这几项权限" : "开始使用前，先开好这项权限";
    t.why = items > 1 ? "Keyloft要用到下面 2 "
                        "项系统权限。点「开始设置」按顺序走完，每项只要在系统设置里拖一下。"
                      : "Keyloft要用到下面的系统权限。点「允许」，在系统设置里拖一下就好。";
    t.start = "开始设置";
    t.allow = "允许";
    t.waiting = "请在系统设置里完成";
    t.done = "已完成";
    t.allDone = "全部就绪，2 秒后自动关闭";
    t.later = "以后再说";
    t.footnote = "系统可能要你输一次开机密码";
    t.dragHint = "把Keyloft拖进上面「{name}」的列表";
    t.dragSub = "按住拖上去";
    t.already = "列表里已有Keyloft？直接打开它的开关。";
    t.relaunch = "重新打开Keyloft";
    t.relaunchHint = "权限已打开，重新打开一次Keyloft才会生效";
    return t;
}

inline Item accessibilityItem() {
    return {"accessibility",
            "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility",
            "keyboard", "辅助功能", "让Keyloft能把你按的键换成别的键"};
}

inline Item inputMonitoringItem() {
    return {"inputMonitoring",
            "x-apple.systempreferences:com.apple.preference.security?Privacy_ListenEvent", "eye",
            "输入监控", "让Keyloft知道你按了哪个键、点了哪个鼠标键"};
}

inline GuideSetup setupOf(std::vector<Item> items) {
    GuideSetup s;
    s.appPath = "/Applications/Keyloft.app";
    s.texts = mainProgramTexts(items.size());
    s.items = std::move(items);
    return s;
}

inline GuideSetup twoCards() {
    return setupOf({accessibilityItem(), inputMonitoringItem()});
}
inline GuideSetup oneCard() {
    return setupOf({accessibilityItem()});
}

// The setup as the main program writes it: compact, keys in ascending order.
inline nlohmann::json setupJson(const GuideSetup& s) {
    nlohmann::json items = nlohmann::json::array();
    for (const auto& i : s.items) {
        nlohmann::json item{
            {"kind", i.kind}, {"paneUrl", i.paneUrl}, {"title", i.title}, {"desc", i.desc}};
        if (i.symbol) item["symbol"] = *i.symbol;
        items.push_back(item);
    }
    const Texts& t = s.texts;
    return {{"appPath", s.appPath},
            {"anchor", nullptr},
            {"items", items},
            {"texts",
             {{"title", t.title},
              {"why", t.why},
              {"start", t.start},
              {"allow", t.allow},
              {"waiting", t.waiting},
              {"done", t.done},
              {"allDone", t.allDone},
              {"later", t.later},
              {"footnote", t.footnote},
              {"dragHint", t.dragHint},
              {"dragSub", t.dragSub},
              {"already", t.already},
              {"relaunch", t.relaunch},
              {"relaunchHint", t.relaunchHint}}}};
}

// Fixed metrics: a CJK character is as wide as the font size, anything else 0.55 of it;
// lines are 1.2 sizes high; wrapping breaks between any two characters.
class FakeTextEngine final : public TextEngine {
  public:
    Size measure(const std::string& text, const Font& font, std::optional<double> wrap,
                 double letterSpacing = 0) const override {
        double line = 0, widest = 0;
        int lines = 1;
        for (std::size_t i = 0; i < text.size();) {
            unsigned char c = text[i];
            int len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
            double w = (len >= 3 ? font.size : 0.55 * font.size) + letterSpacing;
            if (wrap && line > 0 && line + w > *wrap) {
                widest = std::max(widest, line);
                line = 0;
                ++lines;
            }
            line += w;
            i += len;
        }
        widest = std::max(widest, line);
        return {std::ceil(widest), lines * std::ceil(1.2 * font.size)};
    }
    void draw(cairo_t*, const std::string&, const Font&, std::optional<double>, double, Align,
              const Rgba&, double) const override {}
    int unknownGlyphs(const std::string&, const Font&) const override { return 0; }
};

class RecordingSink final : public EventSink {
  public:
    std::vector<nlohmann::json> events;
    std::vector<std::string> lines;

  protected:
    void writeLine(std::string_view line) override {
        lines.emplace_back(line);
        events.push_back(nlohmann::json::parse(line));
    }
};

// Text measured by Pango with the tests' own font setup.
inline const char* kFontsConf = GUIDE_FONTS_CONF;
inline void pinFonts() {
    ::setenv("FONTCONFIG_FILE", kFontsConf, 1);
}

}  // namespace guide_test
