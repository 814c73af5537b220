// Locations as web requests take them: http(s):// URLs, file:// URLs and plain local paths. The
// helpers that tell them apart, turn one into another and join a base with a package name.
#pragma once

#include <string>
#include <string_view>

namespace keel::engine::location {

bool IsRemote(std::string_view url);   // http:// or https://
bool IsFileUrl(std::string_view url);  // file://
// Some other "scheme://" that no request carries.
bool HasScheme(std::string_view url);

// %XX escapes of every byte except letters, digits and `keep` plus "-_.~".
std::string PercentEncode(std::string_view text, std::string_view keep = "");
// %XX escapes back to bytes; a "%" not followed by two digits stays as it is.
std::string PercentDecode(std::string_view text);

// The local path of a plain path or file URL.
std::string LocalPath(const std::string& url);
// The file URL of a local path (made absolute).
std::string FileUrl(const std::string& path);
// The last path segment, without query or fragment, decoded.
std::string LastSegment(const std::string& url);

// Path join as the launcher uses it: one "/" between base and name unless base ends in one. A
// name for an http(s) base is percent-encoded.
std::string Join(const std::string& base, const std::string& name);

}  // namespace keel::engine::location
