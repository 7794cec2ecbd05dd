/*
 * Keeps compressed pages by path and unpacks one afresh at each lookup. The map stores views of
 * the compressed bytes, while callers get buffers of their own. An unknown path and a failed
 * decompression both come back as nullopt, so a caller cannot tell them apart.
 */
#include "shell/core/asset_map.h"

#include <brotli/decode.h>

#include <memory>

namespace orvane_desktop {

void AssetMap::add(std::string path, std::span<const std::uint8_t> compressed) {
    // Adding a path again replaces its entry. The bytes are not copied and must outlive the map.
    entries_[std::move(path)] = compressed;
}

std::optional<std::vector<std::uint8_t>> AssetMap::get(std::string_view path) const {
    const auto it = entries_.find(path);
    if (it == entries_.end()) return std::nullopt;
    return brotli_decompress(it->second);
}

std::vector<std::string> AssetMap::paths() const {
    std::vector<std::string> out;
    for (const auto& [path, bytes] : entries_) out.push_back(path);
    return out;
}

std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> bytes) {
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
    if (!state) return std::nullopt;
    std::vector<std::uint8_t> out;
    size_t available_in = bytes.size();
    const std::uint8_t* next_in = bytes.data();
    std::uint8_t chunk[4096];
    while (true) {
        // Each round reuses the whole chunk, so 10,000 bytes of output need at least three rounds.
        size_t available_out = sizeof chunk;
        std::uint8_t* next_out = chunk;
        const BrotliDecoderResult r = BrotliDecoderDecompressStream(
            state.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
        out.insert(out.end(), chunk, next_out);
        // Input left over after the end of the stream counts as failure.
        if (r == BROTLI_DECODER_RESULT_SUCCESS) return available_in == 0 ? std::optional(out) : std::nullopt;
        if (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
        return std::nullopt;  // error, or input ended early
    }
}

AssetMap embedded_assets() {
    AssetMap map;
    // Lookups match keys exactly, so "index.html" without the slash finds nothing.
    map.add("/index.html", splash_page_brotli());
    return map;
}

}  // namespace orvane_desktop
