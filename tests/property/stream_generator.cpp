/*
 * Turns a seed into a list of input lines for property tests: keys, buttons, scrolling, pauses,
 * settings and mode switches, mixed by fixed weights. Each call of next() gives one line, either
 * the next of a sequence already queued or a newly drawn one. The keys held down are remembered
 * between calls, so that releases and repeats mostly fit earlier presses. The settings lines come
 * from a shared table that callers can read as well.
 */
#include "stream_generator.h"

#include <deque>
#include <random>
#include <set>
#include <string_view>

namespace tessel_property {

namespace {

// A draw depends on the length of its table, so adding or removing an entry here or in the tables
// below changes the streams that existing seeds give.
constexpr std::string_view kKeys[] = {
    "KeyA",      "KeyB",     "KeyC",      "KeyD",       "KeyH",        "KeyJ",
    "KeyK",      "KeyQ",     "Escape",    "CapsLock",   "F11",         "Home",
    "Backspace", "Enter",    "ShiftLeft", "ShiftRight", "ControlLeft", "ControlRight",
    "AltLeft",   "AltRight", "MetaLeft",  "MetaRight"};
constexpr std::string_view kCombos[] = {"ctrl+KeyK", "ctrl+KeyJ",      "cmd+KeyK", "cmd+KeyQ",
                                        "ctrl+KeyC", "cmd+shift+KeyK", "alt+KeyA"};
constexpr std::string_view kModifiers[] = {"ShiftLeft", "ShiftRight", "ControlLeft", "ControlRight",
                                           "AltLeft",   "AltRight",   "MetaLeft",    "MetaRight"};
constexpr std::string_view kButtons[] = {"2", "3", "4", "5", "9"};
constexpr std::string_view kTimes[] = {"5ms",   "30ms",  "100ms", "250ms", "299ms",
                                       "350ms", "450ms", "600ms", "1.6s"};
constexpr std::string_view kFronts[] = {"com.apple.finder", "com.apple.Safari",
                                        "com.apple.TextEdit", "com.vmware.fusion"};
constexpr std::string_view kModes[] = {"recording", "testing", "scroll-testing", "guard", "yield"};
constexpr std::string_view kScrolls[] = {"scroll -3", "scroll 2 1", "scroll -1 0 continuous",
                                         "scroll 0 4 continuous"};

// Holds the state of one stream. Taps and mouse buttons leave no trace in it; only press, release
// and chord change the held keys.
class Stream {
  public:
    explicit Stream(std::uint64_t seed) : rng_(seed) {}

    std::string next() {
        // The queue is emptied before anything new is drawn, so no other line can fall inside a
        // chord.
        if (!queued_.empty()) {
            std::string line = std::move(queued_.front());
            queued_.pop_front();
            return line;
        }
        // Drawn apart from the roll below, whose weights therefore share the remaining 94 in 100.
        if (pick(100) < 6) return chord();
        int roll = pick(100);
        // The limits are cumulative, and a line's weight is the distance from the limit before it:
        // press 22, release 44 - 22 = 22, tap of a key 50 - 44 = 6. A new kind of line means
        // moving the limits after it, and the last return takes what is left up to 100.
        if (roll < 22) return press();
        if (roll < 44) return release();
        if (roll < 50) return "tap " + std::string(any(kKeys));
        if (roll < 54) return "tap " + std::string(any(kCombos));
        if (roll < 58) return repeat();
        if (roll < 66) return button();
        if (roll < 68) return pick(2) ? "left down" : "left up";
        if (roll < 71) return std::string(any(kScrolls));
        if (roll < 81) return std::string(any(kTimes));
        if (roll < 86) return "settings " + settings_lines()[pick(settings_lines().size())];
        if (roll < 87) return "apply";
        if (roll < 91) return "front " + std::string(any(kFronts));
        if (roll < 98) return mode();
        return pick(2) ? "tap-disabled timeout" : "tap-disabled user-input";
    }

  private:
    // Gives 0 to n - 1, both included. n must not be 0, as n - 1 would wrap to the largest value;
    // callers that draw from the held keys test for empty first.
    std::size_t pick(std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_);
    }
    template <typename T, std::size_t N>
    const T& any(const T (&items)[N]) {
        return items[pick(N)];
    }

    // A key already held may be drawn again; it then goes down twice but is held once.
    std::string press() {
        std::string key(any(kKeys));
        held_.insert(key);
        return "down " + key;
    }
    std::string release() {
        // With nothing held, a key goes up that this stream has not left down, so such stray
        // releases occur too, at the very start for one.
        if (held_.empty()) return "up " + std::string(any(kKeys));
        auto it = std::next(held_.begin(), static_cast<std::ptrdiff_t>(pick(held_.size())));
        // Copied before the erase, which destroys the element.
        std::string key = *it;
        held_.erase(it);
        return "up " + key;
    }
    std::string repeat() {
        if (held_.empty()) return "repeat " + std::string(any(kKeys));
        auto it = std::next(held_.begin(), static_cast<std::ptrdiff_t>(pick(held_.size())));
        // The key stays held. One repeat in three carries a count.
        return "repeat " + *it + (pick(3) == 0 ? " 3" : "");
    }
    std::string button() {
        std::string n(any(kButtons));
        switch (pick(3)) {
            case 0:
                return "button down " + n;
            case 1:
                return "button up " + n;
            default:
                return "click " + n;
        }
    }
    // A modifier and a key held together and let go in either order, with the key's repeats
    // before and after the modifier goes: where a press decided under one set of modifiers
    // meets repeats and a release under another.
    std::string chord() {
        // Only the modifier's press is returned; the rest is queued. The held keys are brought to
        // their final state at once, which is sound because nothing reads them until the queue is
        // empty.
        std::string modifier(any(kModifiers));
        std::string key(any(kKeys));
        held_.insert(modifier);
        held_.insert(key);
        queued_.push_back("down " + key);
        if (pick(2)) queued_.push_back("repeat " + key);
        if (pick(2)) queued_.push_back(std::string(any(kTimes)));
        // With ShiftLeft and KeyA and the modifier first, the lines without the optional ones are:
        // down ShiftLeft, down KeyA, up ShiftLeft, repeat KeyA, up KeyA.
        std::string first = pick(2) ? modifier : key;
        std::string last = first == key ? modifier : key;
        queued_.push_back("up " + first);
        held_.erase(first);
        // Only a key that outlives its modifier can still repeat here.
        if (last == key) queued_.push_back("repeat " + key);
        if (pick(2)) queued_.push_back(std::string(any(kTimes)));
        queued_.push_back("up " + last);
        held_.erase(last);
        return "down " + modifier;
    }
    std::string mode() {
        std::string verb(any(kModes));
        // Guard comes out as this line, on or off, a third each. The extra draw is made for guard
        // alone.
        if (verb == "guard" && pick(3) == 0) return "guard at -2400ms";
        return verb + (pick(2) ? " on" : " off");
    }

    // The engine's numbers are fixed by the C++ standard but the distribution's are not, so a seed
    // repeats its stream only with the same standard library.
    std::mt19937_64 rng_;
    // A sorted set, so that the same draw picks the same key in every run.
    std::set<std::string> held_;
    std::deque<std::string> queued_;
};

}  // namespace

// Each entry is one JSON text on a single line, as a settings line needs. Neighbouring literals
// are joined: a comma inside the raw string belongs to the JSON, one outside it ends the entry,
// and leaving that one out would merge two settings into one.
const std::vector<std::string>& settings_lines() {
    static const std::vector<std::string> lines = {
        R"({})",
        R"({"mine":[{"from":"KeyA","kind":"key","to":"KeyB","on":true},)"
        R"({"from":"KeyD","kind":"key","to":"KeyC","toMods":["cmd"],"how":"double","on":true},)"
        R"({"from":"KeyH","kind":"key","to":"KeyJ","how":"hold","on":true},)"
        R"({"from":"KeyK","kind":"key","to":"KeyC","toMods":["cmd","shift"],"how":"hold","on":true},)"
        R"({"from":"KeyQ","kind":"nothing","how":"double","on":true}]})",
        R"({"mine":[{"from":"ControlRight","kind":"key","to":"Escape","keep":true,"on":true},)"
        R"({"from":"AltRight","kind":"key","to":"KeyA","toMods":["cmd"],"on":true},)"
        R"({"from":"MetaRight","kind":"app","appPath":"/Applications/Notes.app","on":true},)"
        R"({"from":"ShiftRight","kind":"app","appPath":"/Applications/Notes.app","how":"double","on":true},)"
        R"({"from":"ctrl+KeyJ","kind":"key","to":"ShiftRight","on":true},)"
        R"({"from":"cmd+KeyK","kind":"key","to":"KeyL","toMods":["ctrl"],"on":true}]})",
        R"({"scenes":{"caps":true,"mouse":true,"guard":true,"habit":true,"fill":true,)"
        R"("win":true,"fkeys":true,"scroll":true},"capsHold":true,)"
        R"("mouse":{"2":"keep","3":"back","4":"forward","5":"copy","9":"key"},)"
        R"("mouseKey":{"9":{"to":"KeyZ","toMods":["cmd","shift"]}}})",
        R"({"scenes":{"caps":true},"capsHold":false,)"
        R"("mine":[{"from":"KeyH","kind":"app","appPath":"/Applications/Notes.app","how":"hold","on":true}]})",
        R"({"paused":true,"scenes":{"mouse":true},"mouse":{"5":"copy","3":"back"}})",
        R"({"apps":[{"bundle":"com.vmware.fusion","paused":true}],"scenes":{"caps":true,"mouse":true},)"
        R"("mouse":{"4":"forward","5":"copy"},)"
        R"("mine":[{"from":"KeyA","kind":"key","to":"KeyB","on":true},)"
        R"({"from":"KeyD","kind":"key","to":"KeyC","toMods":["cmd"],"how":"double","on":true}]})",
        R"({"cheatPop":true,"cheatTrig":"combo:ctrl+KeyK",)"
        R"("mine":[{"from":"KeyA","kind":"key","to":"KeyB","on":true}]})",
        R"({"cheatPop":true,"cheatTrig":"combo:ctrl+KeyJ","scenes":{"mouse":true},"mouse":{"5":"copy"}})",
        R"({"cheatPop":true,"cheatTrig":"double:cmd","paused":true})",
        R"({"cheatPop":true,"cheatTrig":"hold:alt","cheatHoldMs":1500,)"
        R"("mine":[{"from":"AltRight","kind":"key","to":"KeyA","toMods":["cmd"],"on":true}]})",
        R"({"mine":[{"from":"KeyA","kind":"key","to":"KeyC","scope":"some","apps":["com.apple.Safari"],"on":true},)"
        R"({"from":"KeyT","kind":"key","to":"KeyY","how":"double","scope":"some","apps":["com.apple.Safari"],"on":true},)"
        R"({"from":"KeyQ","kind":"key","to":"KeyW","on":true}]})",
    };
    return lines;
}

// Gives exactly count lines, so the end may cut a chord short, and keys may still be down after
// the last line.
std::vector<std::string> random_stream(std::uint64_t seed, std::size_t count) {
    Stream stream(seed);
    std::vector<std::string> lines;
    lines.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        lines.push_back(stream.next());
    return lines;
}

}  // namespace tessel_property
