// Text input sources: listing, reading and selecting keyboard input sources.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace tessel_platform {

inline constexpr std::string_view kInputSourceCategoryKeyboard = "TISCategoryKeyboardInputSource";
inline constexpr std::string_view kInputSourceTypeKeyboardLayout = "TISTypeKeyboardLayout";
inline constexpr std::string_view kInputSourceTypeKeyboardInputMode = "TISTypeKeyboardInputMode";

struct InputSource {
    std::string id;        // kTISPropertyInputSourceID, e.g. "com.apple.keylayout.ABC"
    std::string category;  // kTISPropertyInputSourceCategory
    std::string type;      // kTISPropertyInputSourceType
    std::vector<std::string> languages;  // kTISPropertyInputSourceLanguages, most relevant first
    bool select_capable = true;          // kTISPropertyInputSourceIsSelectCapable
    bool enabled = true;
    bool operator==(const InputSource&) const = default;
};

class InputSources {
  public:
    virtual ~InputSources() = default;

    // TISCopyCurrentKeyboardInputSource.
    virtual std::optional<InputSource> current_keyboard_input_source() = 0;
    // TISCreateInputSourceList without filter; installed-but-disabled sources only with
    // `include_all_installed`. None when the list cannot be made.
    virtual std::optional<std::vector<InputSource>> input_source_list(
        bool include_all_installed) = 0;
    // TISSelectInputSource.
    virtual Result<void> select_input_source(std::string_view id) = 0;
};

}  // namespace tessel_platform
