/*
 * Turns archive-style asset locations into paths on this machine, reads and writes text there, and
 * keeps downloaded bodies in one process-wide map. Asset reads, writes and folder listings start
 * from StreamPath and go through ResolveAssetPath before they touch the disk. Downloads take a
 * separate route: DownlodFile adds to the map once its request has finished, and GetFileData only
 * looks there, so it gives none until then.
 */
#include "util/extend/Files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/Application.h"
#include "engine/Errors.h"
#include "engine/FileWrite.h"
#include "engine/Log.h"
#include "engine/web/WebRequest.h"
#include "util/text/Utf8.h"

namespace keel::extend {
namespace {

// ResolveAssetPath looks for these two markers in the text GetConfigPath builds, which spells out
// the second one again with a closing slash; change them together.
constexpr std::string_view kArchivePrefix = "jar:file://";
constexpr std::string_view kArchiveAssets = "!/assets";

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

// Glob match over code points: "*" any run, "?" exactly one.
bool Matches(const std::vector<char32_t>& name, const std::vector<char32_t>& mask) {
    // starM is the mask index of the latest "*" and starN the name index where its run currently
    // ends. For "aab" against "*ab", the "b" fails at the second "a", the star's run grows to one
    // character, and the rest then matches.
    std::size_t n = 0, m = 0, starM = std::string::npos, starN = 0;
    while (n < name.size()) {
        if (m < mask.size() && (mask[m] == U'?' || mask[m] == name[n])) {
            ++n;
            ++m;
        } else if (m < mask.size() && mask[m] == U'*') {
            starM = m++;
            starN = n;
        } else if (starM != std::string::npos) {
            m = starM + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    // The name is used up, so trailing stars may stand for nothing: "ab" fits "ab*" but not "ab?".
    while (m < mask.size() && mask[m] == U'*')
        ++m;
    return m == mask.size();
}

// The reason comes from errno, so call this straight after the failed operation, before another
// call can change it.
[[noreturn]] void FailIo(const std::string& what, const std::filesystem::path& path) {
    throw engine::IOError(what + " '" + path.string() + "': " + std::strerror(errno));
}

}  // namespace

std::map<std::string, std::vector<std::uint8_t>>& Files::fileDataCache() {
    static std::map<std::string, std::vector<std::uint8_t>> cache;
    return cache;
}

std::string Files::GetConfigPath() {
    return std::string(kArchivePrefix) + engine::Application::streamingAssetsPath() + "!/assets/";
}

const std::string& Files::StreamPath() {
    static const std::string path = GetConfigPath();
    return path;
}

std::string Files::CombinePath(std::string_view first, std::string_view second) {
    // Both empty cases must return first, since front() and back() below need a character to look
    // at.
    if (second.empty()) return std::string(first);
    if (first.empty() || second.front() == '/') return std::string(second);
    std::string out(first);
    if (!IsSeparator(out.back())) out.push_back('/');
    out.append(second);
    return out;
}

std::string Files::ResolveAssetPath(std::string_view location) {
    if (!location.starts_with(kArchivePrefix)) return std::string(location);
    const std::string_view inner = location.substr(kArchivePrefix.size());
    const std::size_t bang = inner.find(kArchiveAssets);
    if (bang == std::string_view::npos) return std::string(location);
    const std::string_view archive = inner.substr(0, bang);
    std::string_view rest = inner.substr(bang + kArchiveAssets.size());
    // Keeps a longer folder name such as "!/assetsOld/x" from passing as the assets folder.
    if (!rest.empty() && !IsSeparator(rest.front())) return std::string(location);
    // A leading slash left here would make CombinePath treat the rest as rooted and drop the
    // archive folder.
    while (!rest.empty() && IsSeparator(rest.front()))
        rest.remove_prefix(1);
    if (rest.empty()) return std::string(archive);
    return CombinePath(archive, rest);
}

std::string Files::ReadAssetText(const std::string& location) {
    const std::filesystem::path path = ResolveAssetPath(location);
    std::ifstream in(path, std::ios::binary);
    if (!in) FailIo("Cannot open", path);
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) FailIo("Cannot read", path);
    return text.str();
}

void Files::WriteAssetText(const std::string& filePath, const std::string& text) {
    const std::filesystem::path path = ResolveAssetPath(CombinePath(StreamPath(), filePath));
    // Replaced whole, so a failure never leaves a half-written file in place of the old one.
    engine::WriteFileAtomically(
        path.string(), std::span<const std::uint8_t>(
                           reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    engine::LogInfo(filePath + "写入成功!!");
}

std::vector<std::string> Files::LoadAllFiles(const std::string& relativeFilePath,
                                             std::optional<std::string_view> mask) {
    const std::filesystem::path folder =
        ResolveAssetPath(CombinePath(StreamPath(), relativeFilePath));
    std::error_code error;
    // The error_code form lets a missing folder be reported as engine::IOError instead of the
    // library's own exception.
    std::filesystem::directory_iterator it(folder, error);
    if (error) {
        throw engine::IOError("Could not find a part of the path '" + folder.string() +
                              "': " + error.message());
    }
    const auto pattern = text::CodePoints(mask.value_or("*"));
    std::vector<std::string> out;
    for (const auto& entry : it) {
        // Subfolders are not entered, and an entry whose status cannot be read counts as no file
        // and is skipped.
        if (!entry.is_regular_file(error)) continue;
        const std::string name = entry.path().filename().string();
        if (Matches(text::CodePoints(name), pattern)) out.push_back(entry.path().string());
    }
    // Directory order is unspecified, so sorting makes the result repeatable.
    std::sort(out.begin(), out.end());
    return out;
}

std::string Files::FileOrFolderName(std::string_view path) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (IsSeparator(path[i])) start = i + 1;
    }
    return std::string(path.substr(start));
}

// The parameters are taken by value because the coroutine still needs them after the wait, when a
// caller's strings may be gone.
engine::FrameTask Files::DownlodFile(std::string relativePath, std::string fullPath) {
    auto request = engine::WebRequest::Get(fullPath);
    request->Send();
    co_await request;
    auto& cache = fileDataCache();
    // Checked only after the wait: two overlapping downloads of one path both fetch, and the first
    // to finish keeps the entry.
    if (cache.contains(relativePath)) {
        throw engine::ArgumentError(
            "key", "An item with the same key has already been added. Key: " + relativePath);
    }
    cache.emplace(relativePath, request->bytes());
}

// The pointer leads into the map itself; later insertions do not move it, but erasing the entry
// ends it.
const std::vector<std::uint8_t>* Files::GetFileData(const std::string& filePath) {
    auto& cache = fileDataCache();
    auto it = cache.find(filePath);
    return it == cache.end() ? nullptr : &it->second;
}

std::string Files::BytesAsText(const std::vector<std::uint8_t>& bytes) {
    return text::SanitizeUtf8(std::span<const std::uint8_t>(bytes));
}

}  // namespace keel::extend
