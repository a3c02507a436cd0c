// The page bridge: a small classic script the page host puts in front of every document of
// the page set, so the pages find the same bridge global they would find in a web view.
#pragma once

#include <string>
#include <string_view>

namespace tessel_platform::webshell {

// Where the bridge script is served (no token: it holds nothing secret).
inline constexpr std::string_view kBridgePath = "/__tessel/bridge.js";

// The script's text.
std::string_view bridge_script();

// `document` with the bridge's script tag inserted right after its doctype (or at the very
// start when it has none), so the document keeps its standards mode and the bridge runs
// before any of the document's own scripts. `window` and `files_origin` go into data
// attributes of the tag.
std::string with_bridge(std::string_view document, std::string_view window,
                        std::string_view files_origin);

}  // namespace tessel_platform::webshell
