/*
 * Holds the parts of the JSON helpers that need the full nlohmann header: the dump settings, the
 * comma trimming behind JsonCodec::Format, and explicit instantiations of the encode and decode
 * templates. Callers that include only the light header link against these instantiations.
 */
#include "util/extend/Json.h"

#include <map>
#include <vector>

#include "util/detail/JsonImpl.h"

namespace keel::extend {

std::string detail::DumpJson(const Json& json) {
    // Indent -1 gives compact text on one line, and non-ASCII characters are written unescaped.
    // With `replace`, invalid UTF-8 becomes U+FFFD where the default handler would throw.
    return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string JsonCodec::TrimCommas(std::string_view text) {
    // Only the ends are trimmed: ",a,,b,," becomes "a,,b". Text made of commas alone finds no
    // first character and gives "".
    const std::size_t first = text.find_first_not_of(',');
    if (first == std::string_view::npos) return std::string();
    const std::size_t last = text.find_last_not_of(',');
    return std::string(text.substr(first, last - first + 1));
}

}  // namespace keel::extend

// The built-in types every caller can encode and decode without the heavy header.
#define KEEL_JSON_BUILTIN(...)                                                                   \
    template std::string keel::extend::JsonCodec::EncodeObject<__VA_ARGS__>(const __VA_ARGS__&); \
    template __VA_ARGS__ keel::extend::JsonCodec::DecodeJson<__VA_ARGS__>(std::string_view);     \
    template std::optional<__VA_ARGS__>                                                          \
        keel::extend::JsonCodec::DecodeJson<std::optional<__VA_ARGS__>>(std::string_view);

// The macro is variadic so that types with a comma in their name, such as the maps below, pass as
// one type.
KEEL_JSON_BUILTIN(bool)
KEEL_JSON_BUILTIN(int)
KEEL_JSON_BUILTIN(long)
KEEL_JSON_BUILTIN(long long)
KEEL_JSON_BUILTIN(unsigned)
KEEL_JSON_BUILTIN(unsigned long)
KEEL_JSON_BUILTIN(unsigned long long)
KEEL_JSON_BUILTIN(float)
KEEL_JSON_BUILTIN(double)
KEEL_JSON_BUILTIN(std::vector<int>)
KEEL_JSON_BUILTIN(std::vector<long>)
KEEL_JSON_BUILTIN(std::vector<long long>)
KEEL_JSON_BUILTIN(std::vector<float>)
KEEL_JSON_BUILTIN(std::vector<double>)
KEEL_JSON_BUILTIN(std::vector<std::string>)
KEEL_JSON_BUILTIN(std::map<std::string, std::string>)
KEEL_JSON_BUILTIN(std::map<std::string, int>)
KEEL_JSON_BUILTIN(std::map<std::string, long>)
KEEL_JSON_BUILTIN(std::map<std::string, double>)
KEEL_JSON_BUILTIN(nlohmann::json)
KEEL_JSON_BUILTIN(keel::extend::Json)
template std::string keel::extend::JsonCodec::DecodeJson<std::string>(std::string_view);
// std::string stands outside the macro because its EncodeObject is an ordinary overload in the
// header; only decoding needs instantiating.
template std::optional<std::string> keel::extend::JsonCodec::DecodeJson<std::optional<std::string>>(
    std::string_view);
