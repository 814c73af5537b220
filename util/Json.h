// How a type of Keel's own becomes JSON: declare the ADL conversions next to the type with only
// this light header, define them (and KEEL_JSON_TYPE) in the type's .cpp with the private
// util/detail/JsonImpl.h:
//
//     // Hero.h                                  // Hero.cpp
//     struct Hero { std::string name; int lv; }; #include "util/detail/JsonImpl.h"
//     KEEL_JSON_DECLARE(Hero)                    void to_json(keel::extend::Json& j,
//                                                             const Hero& h) {...}
//                                                void from_json(const keel::extend::Json& j,
//                                                               Hero& h) {...}
//                                                KEEL_JSON_TYPE(Hero)
//
// Then UtilsExtend::EncodeObject(hero) and UtilsExtend::DecodeJson<Hero>(text) work anywhere.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace keel::extend {

// Converts values to and from Json; defined in util/detail/JsonImpl.h.
template <class T, class SFINAE = void>
struct JsonSerializer;

// nlohmann/json with its default settings, except that an integer is read only from an integral
// number within the target's range (anything else fails, so DecodeJson gives the default value
// instead of a wrapped or undefined number).
using Json = nlohmann::basic_json<std::map, std::vector, std::string, bool, std::int64_t,
                                  std::uint64_t, double, std::allocator, JsonSerializer>;

}  // namespace keel::extend

#define KEEL_JSON_DECLARE(Type)                                \
    void to_json(keel::extend::Json& json, const Type& value); \
    void from_json(const keel::extend::Json& json, Type& value);
