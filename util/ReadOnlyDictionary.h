// A read-only view of a dictionary: reads go to the wrapped dictionary (later changes to it show
// through), every write throws ReadOnlyException and leaves it untouched.
#pragma once

#include <algorithm>
#include <map>
#include <span>
#include <utility>
#include <vector>

#include "engine/Errors.h"

namespace keel {

// Deriving from NotSupportedError lets callers that handle the engine's general error catch a
// refused write too.
class ReadOnlyException : public engine::NotSupportedError {
public:
    ReadOnlyException() : engine::NotSupportedError("This dictionary is read-only") {}
};

template <class TKey, class TValue, class Map = std::map<TKey, TValue>>
class ReadOnlyDictionary {
public:
    using Pair = std::pair<const TKey, TValue>;

    // Only the address is kept, so the map must outlive this view and every copy of it; a
    // temporary map would be gone after the statement that passes it.
    explicit ReadOnlyDictionary(const Map& dictionary) : _dictionary(&dictionary) {}

    bool ContainsKey(const TKey& key) const { return _dictionary->find(key) != _dictionary->end(); }
    bool TryGetValue(const TKey& key, TValue& value) const {
        auto it = _dictionary->find(key);
        if (it == _dictionary->end()) {
            // A miss overwrites whatever the caller had in value, so a default set beforehand does
            // not survive. TValue must be default-constructible.
            value = TValue{};
            return false;
        }
        value = it->second;
        return true;
    }
    // Throws engine::IndexError for a missing key.
    const TValue& operator[](const TKey& key) const {
        // find is used because the indexer of std::map inserts missing keys and cannot be called
        // on a const map. The returned reference points into the wrapped map and lasts only as
        // long as that entry.
        auto it = _dictionary->find(key);
        if (it == _dictionary->end()) {
            throw engine::IndexError("The given key was not present in the dictionary.");
        }
        return it->second;
    }
    // A copy taken now, in the map's iteration order. Values walks the same order, so equal
    // indexes match as long as the map is unchanged between the two calls.
    std::vector<TKey> Keys() const {
        std::vector<TKey> keys;
        keys.reserve(_dictionary->size());
        for (const auto& entry : *_dictionary)
            keys.push_back(entry.first);
        return keys;
    }
    std::vector<TValue> Values() const {
        std::vector<TValue> values;
        values.reserve(_dictionary->size());
        for (const auto& entry : *_dictionary)
            values.push_back(entry.second);
        return values;
    }
    int Count() const { return static_cast<int>(_dictionary->size()); }
    bool Contains(const std::pair<TKey, TValue>& item) const {
        auto it = _dictionary->find(item.first);
        // The key alone is not enough: the stored value must also compare equal to the one in the
        // pair.
        return it != _dictionary->end() && it->second == item.second;
    }
    // Throws engine::ArgumentRangeError or engine::ArgumentError when the pairs do not fit.
    void CopyTo(std::span<std::pair<TKey, TValue>> array, int arrayIndex) const {
        // An index equal to the array's size passes, which lets an empty dictionary be copied to
        // the very end.
        if (arrayIndex < 0 || static_cast<std::size_t>(arrayIndex) > array.size()) {
            throw engine::ArgumentRangeError("arrayIndex", "Index was out of range.");
        }
        // The check above keeps this unsigned subtraction from wrapping. With 5 slots and index 3,
        // 2 remain, so 3 pairs throw before anything is written.
        if (array.size() - static_cast<std::size_t>(arrayIndex) < _dictionary->size()) {
            throw engine::ArgumentError("array", "The array is too small for the pairs.");
        }
        std::copy(_dictionary->begin(), _dictionary->end(), array.begin() + arrayIndex);
    }
    // The map is reached through a const pointer, so these iterators do not allow an entry's value
    // to be changed.
    auto begin() const { return _dictionary->begin(); }
    auto end() const { return _dictionary->end(); }
    bool IsReadOnly() const { return true; }

    [[noreturn]] void Add(const TKey&, const TValue&) { throw ReadOnlyException(); }
    [[noreturn]] void Add(const std::pair<TKey, TValue>&) { throw ReadOnlyException(); }
    [[noreturn]] bool Remove(const TKey&) { throw ReadOnlyException(); }
    [[noreturn]] bool Remove(const std::pair<TKey, TValue>&) { throw ReadOnlyException(); }
    // The indexer's set.
    [[noreturn]] void Set(const TKey&, const TValue&) { throw ReadOnlyException(); }
    [[noreturn]] void Clear() { throw ReadOnlyException(); }

private:
    const Map* _dictionary;
};

}  // namespace keel
