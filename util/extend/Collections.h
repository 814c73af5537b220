// Small generic collection operations of the utility class: counting, defaulting lookups, array
// slices and element-type conversion.
#pragma once

#include <any>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/Errors.h"

namespace keel::extend {

namespace detail {

template <class T>
struct IsSharedPtr : std::false_type {};
template <class T>
struct IsSharedPtr<std::shared_ptr<T>> : std::true_type {};

// Converts one element as a checked cast would: pointers of related classes are cast down and
// fail unless the object is a U (a null stays null); std::any must hold a U; anything else
// converts the way the language converts it.
template <class U, class T>
U ConvertElement(const T& item) {
    if constexpr (std::is_same_v<T, std::any>) {
        if (!item.has_value()) {
            if constexpr (std::is_default_constructible_v<U> &&
                          (std::is_pointer_v<U> || IsSharedPtr<U>::value)) {
                return U{};
            }
        }
        if (const U* held = std::any_cast<U>(&item)) return *held;
        throw engine::InvalidCastError("Unable to cast object of type '" +
                                       std::string(item.type().name()) + "' to the target type.");
    } else if constexpr (std::is_pointer_v<T> && std::is_pointer_v<U> &&
                         std::is_polymorphic_v<std::remove_pointer_t<T>> &&
                         !std::is_convertible_v<T, U>) {
        if (item == nullptr) return nullptr;
        U cast = dynamic_cast<U>(item);
        if (cast == nullptr) throw engine::InvalidCastError("Specified cast is not valid.");
        return cast;
    } else if constexpr (IsSharedPtr<T>::value && IsSharedPtr<U>::value &&
                         !std::is_convertible_v<T, U>) {
        if (!item) return nullptr;
        auto cast = std::dynamic_pointer_cast<typename U::element_type>(item);
        if (!cast) throw engine::InvalidCastError("Specified cast is not valid.");
        return cast;
    } else {
        return static_cast<U>(item);
    }
}

}  // namespace detail

struct Collections {
    // Counts by walking the sequence once, so it works for any range, sized or not.
    template <class Sequence>
    static int Count(const Sequence& sequence) {
        int n = 0;
        for (auto it = std::begin(sequence); it != std::end(sequence); ++it)
            ++n;
        return n;
    }

    // The value under `key`, or a value-initialised one (null, 0, "") when the key is absent.
    template <class Map, class Key>
    static typename Map::mapped_type GetValue(const Map& map, const Key& key) {
        auto it = map.find(key);
        if (it == map.end()) return typename Map::mapped_type{};
        return it->second;
    }

    // A copy of `count` elements from `start`; throws engine::IndexError when the range does not
    // lie inside `arr`.
    template <class T>
    static std::vector<T> CutArray(const std::vector<T>& arr, int start, int count) {
        if (start < 0 || count < 0 || static_cast<std::size_t>(start) > arr.size() ||
            static_cast<std::size_t>(count) > arr.size() - static_cast<std::size_t>(start)) {
            throw engine::IndexError("Index was outside the bounds of the array.");
        }
        return std::vector<T>(arr.begin() + start, arr.begin() + start + count);
    }

    // Every element converted to U (see detail::ConvertElement); throws engine::InvalidCastError
    // for an element that is not a U.
    template <class U, class Sequence>
    static std::vector<U> ToTypeList(const Sequence& sequence) {
        std::vector<U> out;
        out.reserve(static_cast<std::size_t>(Count(sequence)));
        for (const auto& item : sequence)
            out.push_back(detail::ConvertElement<U>(item));
        return out;
    }
};

}  // namespace keel::extend
