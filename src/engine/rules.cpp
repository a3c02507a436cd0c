/*
 * Chooses which actions a key has for its modifiers and the front application. The modifiers are
 * first reduced to a mask that some rule names, or to none. Unscoped rules then fill the tap, hold
 * and double slots, and scoped rules are laid over them. The result holds pointers into the rules
 * it was given, so those must outlive it.
 */
#include "engine/rules.h"

#include "platform/events.h"

namespace tessel_lib::engine {
namespace {

void take(ResolvedKey& resolved, const CompiledRule& rule) {
    switch (rule.press_kind) {
        case PressKind::Tap:
            resolved.once = &rule.action;
            break;
        case PressKind::Hold:
            resolved.hold = &rule.action;
            break;
        case PressKind::Double:
            resolved.double_ = &rule.action;
            break;
    }
    // keep can only go from true to false here: one matching rule without it is enough, even when
    // a later rule takes over its slot.
    if (!rule.keep) resolved.keep = false;
}

}  // namespace

std::optional<ResolvedKey> resolve_key_rules(const KeyRules& rules, std::string_view front,
                                             std::uint16_t code, std::uint64_t flags) {
    auto found = rules.find(code);
    if (found == rules.end()) return std::nullopt;
    const std::vector<CompiledRule>& list = found->second;

    std::uint64_t mask = flags & tessel_platform::event_flag::kModifierMask;
    if (mask != 0) {
        // Scope is not looked at here. A rule for these modifiers in another application still
        // counts as naming them, and then there is no fall-back to the rules without modifiers.
        bool named = false;
        for (const CompiledRule& rule : list)
            named = named || rule.mods == mask;
        if (!named) mask = 0;
    }

    ResolvedKey resolved;
    resolved.mask = mask;
    bool any = false;
    for (const CompiledRule& rule : list) {
        if (rule.mods != mask || rule.scope) continue;
        take(resolved, rule);
        any = true;
    }
    // Runs second so that its matches overwrite unscoped ones. A rule whose scope is present but
    // empty matches in neither pass.
    for (const CompiledRule& rule : list) {
        if (rule.mods != mask || !rule.scope || rule.scope->empty()) continue;
        if (!rule.scope->contains(front)) continue;
        take(resolved, rule);
        any = true;
    }
    if (!any) return std::nullopt;
    return resolved;
}

std::optional<ResolvedKey> resolve_key_rules(const CompiledConfig& settings, std::string_view front,
                                             std::uint16_t code, std::uint64_t flags) {
    // The mark can only rule a key out; a possible match still goes through the map look-up.
    if (!settings.key_marks.maybe(code, KeyMarks::kRules)) return std::nullopt;
    return resolve_key_rules(settings.key_rules, front, code, flags);
}

void keep_settings(ResolvedKey& resolved, const CompiledConfig& from) {
    resolved.source = &from;
}

void append_press_actions(TextBuffer& out, const ResolvedKey& resolved) {
    out.append(std::string_view("按一下="));
    append_action_debug_text(out, resolved.once);
    out.append(std::string_view(" 按住="));
    append_action_debug_text(out, resolved.hold);
    out.append(std::string_view(" 连按="));
    append_action_debug_text(out, resolved.double_);
}

}  // namespace tessel_lib::engine
