// Brotli (RFC 7932) decoding of the page set's files.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/result.h"

namespace tessel_platform::webshell {

// Decodes one complete stream. `expected_size` (when known) sizes the output at once; a
// stream that decodes to more than `limit` bytes, is cut short or is corrupt fails.
Result<std::string> brotli_decompress(std::span<const std::uint8_t> stream,
                                      std::size_t expected_size = 0,
                                      std::size_t limit = 64 * 1024 * 1024);

}  // namespace tessel_platform::webshell
