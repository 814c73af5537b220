// How a type becomes JSON: declare the ADL conversions next to the type with only this light
// header, define them (and KEEL_JSON_TYPE) in the type's .cpp with util/JsonImpl.h:
//
//     // Hero.h                                  // Hero.cpp
//     struct Hero { std::string name; int lv; }; #include "util/JsonImpl.h"
//     KEEL_JSON_DECLARE(Hero)                    void to_json(nlohmann::json& j, const Hero& h)
//     {...}
//                                                void from_json(const nlohmann::json& j, Hero& h)
//                                                {...} KEEL_JSON_TYPE(Hero)
//
// Then UtilsExtend::EncodeObject(hero) and UtilsExtend::DecodeJson<Hero>(text) work anywhere.
#pragma once

#include <nlohmann/json_fwd.hpp>

#define KEEL_JSON_DECLARE(Type)                            \
    void to_json(nlohmann::json& json, const Type& value); \
    void from_json(const nlohmann::json& json, Type& value);
