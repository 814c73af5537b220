/*
 * Turns manifest text into an ordered package map and back. Parsing has two steps: a SAX builder
 * makes a JSON tree that keeps the file's order, then the readers walk the tree, match keys and
 * check types, ranges, names and hashes. Failures of either step leave as the same kind of error
 * with the same prefix. The map pairs a vector, which holds the order, with an index from name to
 * position, so a lookup needs no scan. Writing uses the ordered JSON type too, so the loading
 * order survives a round trip.
 */
#include "launcher/UpdateManifest.h"

#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engine/Errors.h"
#include "engine/bundle/BundleCache.h"
#include "engine/detail/JsonDepth.h"
#include "engine/package/PackageName.h"

namespace keel {

namespace {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// Folds ASCII letters only, independent of the locale: "crc" matches "CRC", and other bytes must
// be equal.
bool KeyIs(const std::string& key, std::string_view wanted) {
    if (key.size() != wanted.size()) return false;
    for (size_t i = 0; i < key.size(); ++i) {
        char a = key[i];
        char b = wanted[i];
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
        if (a != b) return false;
    }
    return true;
}

// A name from the manifest as JSON writes it: quoted, control characters (NUL too) escaped, so
// the message shows it whole.
std::string Quoted(const std::string& name) {
    // The replace handler matters: by default dump throws on invalid UTF-8, which would lose the
    // message being built.
    return Json(name).dump(-1, ' ', false, Json::error_handler_t::replace);
}

[[noreturn]] void Fail(const std::string& what) {
    throw engine::FormatError("update manifest: " + what);
}

// Null counts as a missing value and gives 0 without a range check.
int64_t ReadInteger(const OrderedJson& value, const std::string& key, int64_t min, int64_t max) {
    if (value.is_null()) return 0;
    // The parser delivers non-negative integers as unsigned, so most values come this way. The
    // comparison stays unsigned because a number above the int64_t range would turn negative if
    // converted first. For a CRC, 4294967295 passes and 4294967296 is refused. `min` is not looked
    // at, which holds as long as callers pass one that is zero or lower.
    if (value.is_number_unsigned()) {
        const auto u = value.get<uint64_t>();
        if (u > static_cast<uint64_t>(max)) Fail(Quoted(key) + " is out of range");
        return static_cast<int64_t>(u);
    }
    // What is left is a negative integer or no integer at all. 1.0 is refused, and so is an
    // integer too large for 64 bits, which the parser turns into a floating-point number.
    if (!value.is_number_integer()) Fail(Quoted(key) + " is not an integer");
    const auto v = value.get<int64_t>();
    if (v < min || v > max) Fail(Quoted(key) + " is out of range");
    return v;
}

std::string ReadText(const OrderedJson& value, const std::string& key) {
    if (value.is_null()) return {};
    if (!value.is_string()) Fail(Quoted(key) + " is not a string");
    return value.get<std::string>();
}

// Members may come in any order, and a repeated one, even in different case, overwrites the
// earlier value. `member` serves the messages only: it is not compared with the item's own "Name".
UpdateItem ReadItem(const std::string& member, const OrderedJson& object) {
    if (!object.is_object()) Fail("item " + Quoted(member) + " is not an object");
    UpdateItem item;
    for (auto it = object.begin(); it != object.end(); ++it) {
        const std::string& key = it.key();
        if (KeyIs(key, "Name")) {
            item.Name = ReadText(it.value(), key);
        } else if (KeyIs(key, "Hash")) {
            item.Hash = ReadText(it.value(), key);
        } else if (KeyIs(key, "CRC")) {
            item.CRC = static_cast<uint32_t>(
                ReadInteger(it.value(), key, 0, std::numeric_limits<uint32_t>::max()));
        } else if (KeyIs(key, "Size")) {
            item.Size = ReadInteger(it.value(), key, std::numeric_limits<int64_t>::min(),
                                    std::numeric_limits<int64_t>::max());
        }
    }
    // Checked after the loop, so that an item without "Name" is tested too, as empty text.
    if (!engine::IsValidPackageName(item.Name)) {
        Fail("item " + Quoted(member) +
             " has no plain package name in \"Name\": " + Quoted(item.Name));
    }
    // An empty hash is allowed and later becomes the all-zero value in GetHash.
    if (!item.Hash.empty() && !engine::Hash128::Parse(item.Hash)) {
        Fail("item " + Quoted(member) + " has a hash that is not 32 hexadecimal digits");
    }
    return item;
}

// Builds an ordered JSON value with each object member appended in file order, without looking
// for an earlier member of the same name: that look-up made reading a manifest of n packages cost
// n * n / 2 comparisons. The readers above and below take the members in order, so a name that
// comes twice ends as it would have: the later value wins, the first place is kept.
class AppendingBuilder {
public:
    using Members = OrderedJson::object_t::Container;

    OrderedJson root;

    bool null() { return Add(OrderedJson(nullptr)); }
    bool boolean(bool value) { return Add(OrderedJson(value)); }
    bool number_integer(OrderedJson::number_integer_t value) { return Add(OrderedJson(value)); }
    bool number_unsigned(OrderedJson::number_unsigned_t value) { return Add(OrderedJson(value)); }
    // The number's source text is not kept, only the parsed value.
    bool number_float(OrderedJson::number_float_t value, const std::string&) {
        return Add(OrderedJson(value));
    }
    bool string(std::string& value) { return Add(OrderedJson(std::move(value))); }
    bool binary(OrderedJson::binary_t& value) { return Add(OrderedJson::binary(value)); }
    bool start_object(std::size_t) { return Open(OrderedJson::object()); }
    // Held until the value arrives. Placing a nested object moves the key out first, so the inner
    // object's keys can reuse the same string.
    bool key(std::string& name) {
        pendingKey = std::move(name);
        return true;
    }
    bool end_object() { return Close(); }
    bool start_array(std::size_t) { return Open(OrderedJson::array()); }
    bool end_array() { return Close(); }
    // Throwing ends the parse at once; UpdateManifest::Parse catches this exception type and adds
    // the prefix.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
        throw e;
    }

private:
    // Places a value in the open object or array (or as the root); returns where it went.
    OrderedJson* Place(OrderedJson value) {
        if (open.empty()) {
            root = std::move(value);
            return &root;
        }
        OrderedJson& parent = *open.back();
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            return &parent.back();
        }
        // The cast reaches the vector beneath the ordered map. The map's own emplace would search
        // for an equal key first; the vector's simply appends.
        auto& members = static_cast<Members&>(*parent.get_ptr<OrderedJson::object_t*>());
        members.emplace_back(std::move(pendingKey), std::move(value));
        return &members.back().second;
    }
    bool Add(OrderedJson value) {
        Place(std::move(value));
        return true;
    }
    // The open value stays where it was placed until it is closed: nothing is added to its
    // parent meanwhile, so the pointer holds.
    bool Open(OrderedJson value) {
        open.push_back(Place(std::move(value)));
        return true;
    }
    bool Close() {
        open.pop_back();
        return true;
    }

    // The chain of unclosed containers, innermost last. For {"Items":{"a":{}}} it grows to three
    // pointers and is empty again at the end.
    std::vector<OrderedJson*> open;
    std::string pendingKey;
};

OrderedJson ReadJson(std::string_view text) {
    // Measured on the raw text, so input nested too deeply is refused before any tree is built.
    if (engine::detail::JsonNesting(text, engine::detail::kJsonMaxDepth) >
        engine::detail::kJsonMaxDepth)
        throw engine::FormatError("JSON nested deeper than " +
                                  std::to_string(engine::detail::kJsonMaxDepth) + " levels");
    AppendingBuilder builder;
    // The returned flag can be ignored: the handlers return true or throw.
    OrderedJson::sax_parse(text.begin(), text.end(), &builder);
    return std::move(builder.root);
}

}  // namespace

engine::Hash128 UpdateItem::GetHash() const {
    // Parse validated the text; anything else names no content.
    return engine::Hash128::Parse(Hash).value_or(engine::Hash128{});
}

void UpdateItemMap::Set(const std::string& name, UpdateItem item) {
    auto found = index.find(name);
    if (found != index.end()) {
        // A repeated name replaces the item but not its position: setting a, b, a leaves the order
        // a, b with the later a.
        entries[found->second].item = std::move(item);
        return;
    }
    // The size before the append is the new entry's position. Entries are never removed or
    // reordered, so stored positions stay valid.
    index.emplace(name, entries.size());
    entries.push_back(Entry{name, std::move(item)});
}

// The pointer leads into the vector, so a later Set that adds a name can invalidate it.
const UpdateItem* UpdateItemMap::Find(const std::string& name) const {
    auto found = index.find(name);
    return found == index.end() ? nullptr : &entries[found->second].item;
}

UpdateManifest UpdateManifest::Parse(std::string_view text) {
    OrderedJson root;
    try {
        root = ReadJson(text);
    } catch (const nlohmann::json::exception& e) {
        Fail(std::string("not JSON: ") + e.what());
    } catch (const engine::FormatError& e) {
        Fail(e.what());
    }
    if (!root.is_object()) Fail("not a JSON object");
    UpdateManifest manifest;
    for (auto it = root.begin(); it != root.end(); ++it) {
        const std::string& key = it.key();
        if (KeyIs(key, "Version")) {
            manifest.Version = static_cast<int32_t>(
                ReadInteger(it.value(), key, std::numeric_limits<int32_t>::min(),
                            std::numeric_limits<int32_t>::max()));
        } else if (KeyIs(key, "Items")) {
            const OrderedJson& items = it.value();
            if (items.is_null()) {
                // Null means the same as no "Items", and also drops a map read from an earlier
                // "Items" member.
                manifest.Items.reset();
                continue;
            }
            if (!items.is_object()) Fail("\"Items\" is not an object");
            // Starts empty each time, so a second "Items" member replaces the first instead of
            // merging with it.
            UpdateItemMap map;
            for (auto item = items.begin(); item != items.end(); ++item) {
                // The member name becomes the map's key, so it needs its own check besides the one
                // on "Name".
                if (!engine::IsValidPackageName(item.key())) {
                    Fail(Quoted(item.key()) + " is not a plain package name");
                }
                map.Set(item.key(), ReadItem(item.key(), item.value()));
            }
            manifest.Items = std::move(map);
        }
    }
    return manifest;
}

std::string UpdateManifest::ToJson() const {
    OrderedJson root = OrderedJson::object();
    root["Version"] = Version;
    if (Items) {
        OrderedJson items = OrderedJson::object();
        for (const auto& entry : *Items) {
            OrderedJson item = OrderedJson::object();
            item["Name"] = entry.item.Name;
            item["Hash"] = entry.item.Hash;
            item["CRC"] = entry.item.CRC;
            item["Size"] = entry.item.Size;
            // Stored under the map's key, which may differ from the item's Name.
            items[entry.key] = std::move(item);
        }
        root["Items"] = std::move(items);
    } else {
        // Null keeps "no items" apart from an empty map, which is written as {}; Parse restores
        // each as it was.
        root["Items"] = nullptr;
    }
    // Throws nlohmann's own exception, not FormatError, if a string is not valid UTF-8.
    return root.dump();
}

}  // namespace keel
