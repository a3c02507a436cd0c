/*
 * Pulls one text out of a property list held in memory and gives none at the first check of size,
 * format or type that fails.
 */
#include "platform/sim/sim_bundle_info.h"

#include <plist/plist.h>

#include <memory>

namespace tessel_platform::sim {

std::optional<std::string> plist_text(std::string_view data, const char* key) {
    // The bound also keeps the cast to 32 bits below from cutting the size.
    if (data.empty() || data.size() > kMaxPlistBytes) return std::nullopt;
    plist_t root = nullptr;
    plist_from_memory(data.data(), static_cast<std::uint32_t>(data.size()), &root);
    if (!root) return std::nullopt;
    // Frees the tree on each return below; the text points into it, so it is copied out first.
    std::unique_ptr<void, decltype(&plist_free)> owned(root, plist_free);
    if (plist_get_node_type(root) != PLIST_DICT) return std::nullopt;
    plist_t value = plist_dict_get_item(root, key);
    if (!value || plist_get_node_type(value) != PLIST_STRING) return std::nullopt;
    std::uint64_t length = 0;
    const char* text = plist_get_string_ptr(value, &length);
    if (!text) return std::nullopt;
    return std::string(text, length);
}

}  // namespace tessel_platform::sim
