/*
 * Puts tool calls and event tap traces into words, and sorts each trace into a kind that readers
 * can filter by. Key and mouse events get their wording from event_text, to which a verb for their
 * fate is added here.
 */
#include "sim_machine/effect_text.h"

#include "sim_machine/event_text.h"

namespace tessel_sim_machine {

using tessel_platform::sim::TapTrace;

std::string tool_text(const tessel_platform::sim::ToolCall& call) {
    std::string text = (call.waited ? "run " : "start ") + call.path;
    for (const std::string& arg : call.args) {
        // An empty argument is not plain, so it shows as "" instead of vanishing. {"a":1} contains
        // double quotes and no single ones, so it becomes '{"a":1}'.
        bool plain = !arg.empty() && arg.find_first_of(" \t\"'") == std::string::npos;
        bool json_like = arg.find('"') != std::string::npos && arg.find('\'') == std::string::npos;
        if (plain) {
            text += " " + arg;
        } else if (json_like) {
            text += " '" + arg + "'";
        } else {
            text += " \"" + arg + "\"";
        }
    }
    return text;
}

namespace {

Effect delivered(const TapTrace& trace) {
    std::string before = event_text(trace.before);
    // A swallowed event has no `after`, so that is tested before the comparison reads it.
    bool unchanged = trace.after && *trace.after == trace.before;
    std::string text = !trace.via_tap ? "direct " + before
                       : !trace.after ? "swallow " + before
                       : unchanged    ? "pass " + before
                                      : "rewrite " + before + " -> " + event_text(*trace.after);
    // One of the program's own events counts as OwnEvent only when it came out unchanged. If it
    // was swallowed or rewritten it stays an Event, so a reader that leaves out OwnEvent still
    // sees it.
    if (!trace.before.is_own()) return {EffectKind::Event, text};
    return {unchanged ? EffectKind::OwnEvent : EffectKind::Event, "own " + text};
}

}  // namespace

std::optional<Effect> effect_of(const TapTrace& trace) {
    switch (trace.kind) {
        case TapTrace::Kind::Delivered:
            return delivered(trace);
        case TapTrace::Kind::Posted:
            return Effect{EffectKind::Event, "post " + event_text(trace.before)};
        case TapTrace::Kind::TapCreated:
            return Effect{EffectKind::Tap, "tap created"};
        case TapTrace::Kind::TapEnabled:
            return Effect{EffectKind::Tap, trace.enabled ? "tap enabled" : "tap disabled"};
        case TapTrace::Kind::TapDisabledBySystem:
            return Effect{EffectKind::Tap, "tap disabled-by-system"};
        case TapTrace::Kind::TapReleased:
            return Effect{EffectKind::Tap, "tap released"};
        case TapTrace::Kind::CapsLockChanged:
            return Effect{EffectKind::Machine, trace.enabled ? "caps-lock on" : "caps-lock off"};
    }
    return std::nullopt;
}

}  // namespace tessel_sim_machine
