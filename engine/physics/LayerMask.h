// Layers: 32 numbered layers a scene object belongs to (its `layer()`), with a process-wide
// registry of names ("Ground", say) set by the game, and masks of layers for ray casts and
// cameras (bit n for layer n).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace keel::engine {

class LayerMask {
public:
    static constexpr int kLayerCount = 32;
    static constexpr uint32_t kEverything = 0xFFFFFFFFu;

    // Names layer `index` (0..31); an empty name clears it. Layer 0 is "Default" until renamed.
    // A name already given to another layer moves to this one, so a name means one layer.
    // Throws ArgumentRangeError for an index outside 0..31.
    static void SetLayerName(int index, std::string_view name);
    // The layer of that name, or -1.
    static int NameToLayer(std::string_view name);
    // The name of a layer; empty when it has none or the index is outside 0..31.
    static std::string LayerToName(int index);
    // The mask of the named layers; names no layer has add nothing.
    static uint32_t GetMask(std::initializer_list<std::string_view> names);
    // Bit `layer`, or 0 outside 0..31.
    static constexpr uint32_t Bit(int layer) {
        return layer >= 0 && layer < kLayerCount ? (1u << layer) : 0u;
    }
    // Forgets every name but "Default" (tests start from a clean registry).
    static void ResetNames();
};

}  // namespace keel::engine
