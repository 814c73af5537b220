/*
 * Holds one process-wide table of names, indexed by layer, in which an empty string means no name.
 * Setting a name keeps it unique, so a lookup can stop at its first match.
 */
#include "engine/physics/LayerMask.h"

#include <array>

#include "engine/Errors.h"

namespace keel::engine {
namespace {

std::array<std::string, LayerMask::kLayerCount>& Names() {
    static std::array<std::string, LayerMask::kLayerCount> names = [] {
        std::array<std::string, LayerMask::kLayerCount> initial;
        initial[0] = "Default";
        return initial;
    }();
    return names;
}

}  // namespace

void LayerMask::SetLayerName(int index, std::string_view name) {
    if (index < 0 || index >= kLayerCount) {
        throw ArgumentRangeError("index",
                                 "a layer index lies in 0..31, not " + std::to_string(index));
    }
    auto& names = Names();
    // Clearing must come before the assignment below, or a layer given its own name again would
    // lose it. Naming layer 8 "Ground" while layer 3 has that name leaves 3 empty.
    if (!name.empty()) {
        for (auto& other : names) {
            if (other == name) other.clear();
        }
    }
    names[static_cast<size_t>(index)] = std::string(name);
}

int LayerMask::NameToLayer(std::string_view name) {
    // Unnamed layers hold empty strings, so an empty name would otherwise match the first of them.
    if (name.empty()) return -1;
    const auto& names = Names();
    for (int i = 0; i < kLayerCount; ++i) {
        if (names[static_cast<size_t>(i)] == name) return i;
    }
    return -1;
}

std::string LayerMask::LayerToName(int index) {
    if (index < 0 || index >= kLayerCount) return {};
    return Names()[static_cast<size_t>(index)];
}

uint32_t LayerMask::GetMask(std::initializer_list<std::string_view> names) {
    uint32_t mask = 0;
    // An unknown name gives -1, which Bit turns into 0.
    for (std::string_view name : names)
        mask |= Bit(NameToLayer(name));
    return mask;
}

void LayerMask::ResetNames() {
    auto& names = Names();
    for (auto& name : names)
        name.clear();
    names[0] = "Default";
}

}  // namespace keel::engine
