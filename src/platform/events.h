// Input events as the event tap sees them: a type, the flag word and the integer value fields
// that the program reads and writes. An event is a plain value; the tap hands the callback a
// reference and the callback changes it in place to rewrite it.
//
// Only the fields listed in event_field are kept, side by side: the program makes an event for
// every key it posts (from the tap thread among others), and a table of every field the platform
// numbers would be a kilobyte to clear and copy each time.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace tessel_platform {

enum class EventType : std::uint32_t {
    Null = 0,
    LeftMouseDown = 1,
    LeftMouseUp = 2,
    KeyDown = 10,
    KeyUp = 11,
    FlagsChanged = 12,
    ScrollWheel = 22,
    OtherMouseDown = 25,
    OtherMouseUp = 26,
    TapDisabledByTimeout = 0xFFFFFFFE,
    TapDisabledByUserInput = 0xFFFFFFFF,
};

inline constexpr std::uint64_t event_mask_bit(EventType type) {
    return std::uint64_t{1} << static_cast<std::uint32_t>(type);
}

inline constexpr bool is_key_event(EventType type) {
    return type == EventType::KeyDown || type == EventType::KeyUp ||
           type == EventType::FlagsChanged;
}

inline constexpr bool is_tap_disabled(EventType type) {
    return type == EventType::TapDisabledByTimeout || type == EventType::TapDisabledByUserInput;
}

// Integer value fields (the platform's numbering).
namespace event_field {
inline constexpr std::uint32_t kMouseButtonNumber = 3;
inline constexpr std::uint32_t kKeyboardAutorepeat = 8;
inline constexpr std::uint32_t kKeyboardKeycode = 9;
inline constexpr std::uint32_t kScrollDeltaAxis1 = 11;  // lines, vertical
inline constexpr std::uint32_t kScrollDeltaAxis2 = 12;  // lines, horizontal
inline constexpr std::uint32_t kSourceUserData = 42;
inline constexpr std::uint32_t kScrollIsContinuous = 88;
inline constexpr std::uint32_t kScrollFixedPtDeltaAxis1 = 93;  // 16.16 fixed point
inline constexpr std::uint32_t kScrollFixedPtDeltaAxis2 = 94;
inline constexpr std::uint32_t kScrollPointDeltaAxis1 = 96;  // pixels
inline constexpr std::uint32_t kScrollPointDeltaAxis2 = 97;
}  // namespace event_field

// Bits of the event flag word.
namespace event_flag {
inline constexpr std::uint64_t kCapsLock = 0x10000;  // the Caps Lock state, not the key
inline constexpr std::uint64_t kShift = 0x20000;
inline constexpr std::uint64_t kControl = 0x40000;
inline constexpr std::uint64_t kOption = 0x80000;
inline constexpr std::uint64_t kCommand = 0x100000;
inline constexpr std::uint64_t kFn = 0x800000;

inline constexpr std::uint64_t kModifierMask = 0x1e0000;  // Shift, Control, Option, Command
inline constexpr std::uint64_t kSnapshotMask = 0x1f207f;  // Caps state, modifiers, device bits
inline constexpr std::uint64_t kRewriteMask = 0x9e0000;   // modifiers and Fn

// Device bits: which physical key of a modifier pair is down.
inline constexpr std::uint64_t kDeviceLeftControl = 0x1;
inline constexpr std::uint64_t kDeviceLeftShift = 0x2;
inline constexpr std::uint64_t kDeviceRightShift = 0x4;
inline constexpr std::uint64_t kDeviceLeftCommand = 0x8;
inline constexpr std::uint64_t kDeviceRightCommand = 0x10;
inline constexpr std::uint64_t kDeviceLeftOption = 0x20;
inline constexpr std::uint64_t kDeviceRightOption = 0x40;
inline constexpr std::uint64_t kDeviceRightControl = 0x2000;
}  // namespace event_flag

// Written into kSourceUserData of every event the program posts, so that its own events can be
// told apart when they come back through the tap. Random-looking on purpose: other programs'
// events must not carry it by chance.
inline constexpr std::int64_t kOwnEventMarker = 0x54e5'5e1c'0a17'b00d;

namespace detail {
inline constexpr std::array<std::uint32_t, 11> kKeptFields{
    event_field::kMouseButtonNumber,       event_field::kKeyboardAutorepeat,
    event_field::kKeyboardKeycode,         event_field::kScrollDeltaAxis1,
    event_field::kScrollDeltaAxis2,        event_field::kSourceUserData,
    event_field::kScrollIsContinuous,      event_field::kScrollFixedPtDeltaAxis1,
    event_field::kScrollFixedPtDeltaAxis2, event_field::kScrollPointDeltaAxis1,
    event_field::kScrollPointDeltaAxis2,
};
inline constexpr std::uint32_t kFieldNumbers = 128;  // above every kept field
inline constexpr std::int8_t kNotKept = -1;
// Where each field number is kept, or kNotKept.
inline constexpr std::array<std::int8_t, kFieldNumbers> kFieldSlot = [] {
    std::array<std::int8_t, kFieldNumbers> slots{};
    slots.fill(kNotKept);
    for (std::size_t i = 0; i < kKeptFields.size(); ++i)
        slots[kKeptFields[i]] = static_cast<std::int8_t>(i);
    return slots;
}();
inline constexpr int field_slot(std::uint32_t f) {
    return f < kFieldNumbers ? kFieldSlot[f] : kNotKept;
}
}  // namespace detail

class Event {
  public:
    Event() = default;
    explicit Event(EventType type, std::uint64_t flags = 0) : type_(type), flags_(flags) {}

    // A keyboard event of the given type (KeyDown, KeyUp or FlagsChanged).
    static Event keyboard(EventType type, std::uint16_t key_code, std::uint64_t flags,
                          bool autorepeat = false) {
        Event e(type, flags);
        e.set_field(event_field::kKeyboardKeycode, key_code);
        e.set_field(event_field::kKeyboardAutorepeat, autorepeat ? 1 : 0);
        return e;
    }

    EventType type() const { return type_; }
    void set_type(EventType type) { type_ = type; }

    std::uint64_t flags() const { return flags_; }
    void set_flags(std::uint64_t flags) { flags_ = flags; }

    // Fields that were never set read as 0; fields the program does not use read as 0 whatever
    // is written to them.
    std::int64_t field(std::uint32_t f) const {
        int slot = detail::field_slot(f);
        return slot == detail::kNotKept ? 0 : fields_[slot];
    }
    void set_field(std::uint32_t f, std::int64_t value) {
        int slot = detail::field_slot(f);
        if (slot != detail::kNotKept) fields_[slot] = value;
    }

    std::uint16_t key_code() const {
        return static_cast<std::uint16_t>(field(event_field::kKeyboardKeycode));
    }
    void set_key_code(std::uint16_t code) { set_field(event_field::kKeyboardKeycode, code); }
    bool is_autorepeat() const { return field(event_field::kKeyboardAutorepeat) != 0; }
    bool is_own() const { return field(event_field::kSourceUserData) == kOwnEventMarker; }
    void mark_own() { set_field(event_field::kSourceUserData, kOwnEventMarker); }

    bool operator==(const Event&) const = default;

  private:
    EventType type_ = EventType::Null;
    std::uint64_t flags_ = 0;
    std::array<std::int64_t, detail::kKeptFields.size()> fields_{};
};

}  // namespace tessel_platform
