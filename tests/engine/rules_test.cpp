/*
 * Checks how the rules stored for a key are resolved against the front application and the
 * modifier flags. Each test fills a KeyRules table through insert_rule, then asks
 * resolve_key_rules what applies. The table test compares the chosen actions, mask and keep flag;
 * the other looks at keep alone. Insertion order matters, because of two rules for the same key,
 * slot and scope the later one wins.
 */
#include "engine/rules.h"

#include <gtest/gtest.h>

#include "engine/keys.h"

namespace tessel_lib::engine {
namespace {

// The name must be a known key, since the lookup result is dereferenced directly. No scope means
// every application, while an empty AppSet means none.
CompiledRule rule(std::string_view to, PressKind kind = PressKind::Tap,
                  std::optional<AppSet> scope = std::nullopt, bool keep = false) {
    return CompiledRule{
        {Action::Key{*virtual_key_of_name(to), 0}}, std::move(scope), 0, keep, kind};
}

Action key(std::string_view to) {
    return {Action::Key{*virtual_key_of_name(to), 0}};
}

// A resolution with its actions copied out, to compare with what a case expects.
struct Plain {
    std::optional<Action> once, hold, double_;
    std::uint64_t mask = 0;
    bool keep = true;
    bool operator==(const Plain&) const = default;
};

std::optional<Plain> plain(const std::optional<ResolvedKey>& resolved) {
    if (!resolved) return std::nullopt;
    // A slot without a rule is a null pointer and becomes an empty optional, so cases compare
    // actions by value and not by address.
    auto copy = [](const Action* action) {
        return action ? std::optional<Action>(*action) : std::nullopt;
    };
    return Plain{copy(resolved->once), copy(resolved->hold), copy(resolved->double_),
                 resolved->mask, resolved->keep};
}

TEST(ResolveKeyRules, Table) {
    KeyRules rules;
    insert_rule(rules, "KeyA", rule("KeyB"));
    insert_rule(rules, "KeyA", rule("KeyC", PressKind::Tap, AppSet{"safari"}));
    // In safari KeyA then takes KeyC for the tap and KeyD for the hold. This rule keeps but the
    // KeyC rule does not, so the resolution's keep is false.
    insert_rule(rules, "KeyA", rule("KeyD", PressKind::Hold, AppSet{"safari"}, true));
    insert_rule(rules, "cmd+KeyK", rule("KeyL"));
    insert_rule(rules, "KeyQ", rule("KeyW"));
    insert_rule(rules, "KeyQ", rule("KeyE"));
    insert_rule(rules, "KeyZ", rule("KeyX", PressKind::Tap, AppSet{}));
    insert_rule(rules, "cmd+KeyJ", rule("KeyU", PressKind::Tap, AppSet{"safari"}));
    insert_rule(rules, "KeyJ", rule("KeyI"));

    struct Case {
        const char* what;
        std::string_view front;
        std::string_view key;
        // 0x100000 is Command and 0x20000 is Shift, so 0x120000 is both. No KeyA rule names a
        // modifier, so KeyA falls back to mask 0. KeyK is named only with Command, so with both it
        // falls back to mask 0 and finds nothing.
        std::uint64_t flags;
        std::optional<Plain> expected;
    } cases[] = {
        {"unscoped in another app", "notes", "KeyA", 0, Plain{key("KeyB"), {}, {}, 0, false}},
        {"scoped wins slot by slot", "safari", "KeyA", 0,
         Plain{key("KeyC"), key("KeyD"), {}, 0, false}},
        {"front compared exactly", "Safari", "KeyA", 0, Plain{key("KeyB"), {}, {}, 0, false}},
        {"unnamed modifiers fall back", "notes", "KeyA", 0x120000,
         Plain{key("KeyB"), {}, {}, 0, false}},
        {"rule for cmd", "notes", "KeyK", 0x100000, Plain{key("KeyL"), {}, {}, 0x100000, false}},
        {"cmd+shift falls back to nothing", "notes", "KeyK", 0x120000, std::nullopt},
        {"no rule without modifiers", "notes", "KeyK", 0, std::nullopt},
        {"later rule wins", "notes", "KeyQ", 0, Plain{key("KeyE"), {}, {}, 0, false}},
        {"empty scope never acts", "notes", "KeyZ", 0, std::nullopt},
        {"empty scope, empty front", "", "KeyZ", 0, std::nullopt},
        {"no rules at all", "notes", "KeyM", 0, std::nullopt},
        // The mask test looks at every rule of the key, scoped or not: a mask named only by a
        // rule of another application does not fall back to the unmodified rules.
        {"mask named by another app's rule", "notes", "KeyJ", 0x100000, std::nullopt},
        {"mask named by the front app's rule", "safari", "KeyJ", 0x100000,
         Plain{key("KeyU"), {}, {}, 0x100000, false}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(plain(resolve_key_rules(rules, c.front, *virtual_key_of_name(c.key), c.flags)),
                  c.expected)
            << c.what;
    }
}

TEST(ResolveKeyRules, KeepOnlyWhenEveryChosenRuleKeeps) {
    KeyRules rules;
    insert_rule(rules, "MetaRight", rule("KeyA", PressKind::Tap, std::nullopt, true));
    insert_rule(rules, "MetaRight", rule("KeyB", PressKind::Double, std::nullopt, true));
    // 54 is MetaRight. Both rules are unscoped, so they are chosen even with an empty front name.
    EXPECT_TRUE(resolve_key_rules(rules, "", 54, 0)->keep);
    insert_rule(rules, "MetaRight", rule("KeyC", PressKind::Hold, AppSet{"x"}, false));
    // The hold rule belongs to x, so in y it is not chosen and cannot clear keep.
    EXPECT_TRUE(resolve_key_rules(rules, "y", 54, 0)->keep);
    EXPECT_FALSE(resolve_key_rules(rules, "x", 54, 0)->keep);
}

}  // namespace
}  // namespace tessel_lib::engine
