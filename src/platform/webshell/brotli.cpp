/*
 * Decodes a whole Brotli stream held in memory into a string, running the decoder in a loop and
 * enlarging the output whenever it fills up.
 */
#include "platform/webshell/brotli.h"

#include <memory>

#include <brotli/decode.h>

namespace tessel_platform::webshell {

Result<std::string> brotli_decompress(std::span<const std::uint8_t> stream,
                                      std::size_t expected_size, std::size_t limit) {
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
    if (!state) return error("brotli: out of memory");
    std::string out;
    // The expected size is a hint: too small and the loop below grows the buffer, too large and
    // the final resize trims it.
    out.resize(expected_size > 0 && expected_size <= limit ? expected_size : 64 * 1024);
    std::size_t avail_in = stream.size();
    const std::uint8_t* next_in = stream.data();
    std::size_t produced = 0;
    for (;;) {
        std::size_t avail_out = out.size() - produced;
        // Computed afresh on each pass, because growing the string may move its storage.
        auto* next_out = reinterpret_cast<std::uint8_t*>(out.data()) + produced;
        BrotliDecoderResult r = BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in,
                                                              &avail_out, &next_out, nullptr);
        produced = out.size() - avail_out;
        if (r == BROTLI_DECODER_RESULT_SUCCESS) {
            if (avail_in != 0) return error("brotli: data after the end of the stream");
            out.resize(produced);
            return out;
        }
        if (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
            if (out.size() >= limit) return error("brotli: file larger than allowed");
            // Doubles up to the limit: a 200 KiB file without a hint takes 64, 128, then 256 KiB.
            out.resize(std::min(limit, out.size() * 2));
            continue;
        }
        // All the input was handed over at the start, so a wish for more means the stream is
        // incomplete.
        if (r == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) return error("brotli: stream cut short");
        return error(std::string("brotli: ") +
                     BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state.get())));
    }
}

}  // namespace tessel_platform::webshell
