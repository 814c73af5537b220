// File helpers of the utility class, relative to the packaged-assets location, and the
// in-memory cache of downloaded files. GetConfigPath gives the location in the device's form
// ("jar:file://<archive>!/assets/"); on this platform the archive is the packaged-assets folder
// (engine::Application::streamingAssetsPath()) and paths inside it resolve to that folder.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/FrameTask.h"
#include "util/extend/Json.h"

namespace keel::extend {

struct Files {
    // Files fetched by DownlodFile, under the caller's relative path.
    static std::map<std::string, std::vector<std::uint8_t>>& fileDataCache();

    // "jar:file://" + the application's data path + "!/assets/"
    static std::string GetConfigPath();
    // GetConfigPath, computed on first use and kept.
    static const std::string& StreamPath();

    // The platform's path join: a separator between the parts unless the first ends with one; a
    // rooted second part replaces the first.
    static std::string CombinePath(std::string_view first, std::string_view second);
    // A location inside the packaged-assets archive as a path of this machine; anything else
    // unchanged.
    static std::string ResolveAssetPath(std::string_view location);

    // The text of the file at StreamPath + filePath read as a T (DecodeJson: the default value
    // and an error line when it is not). Throws engine::IOError when the file cannot be read.
    template <class T>
    static T FileDecoder(const std::string& filePath) {
        return JsonCodec::DecodeJson<T>(ReadAssetText(StreamPath() + filePath));
    }
    // Replaces the file at StreamPath combined with filePath by the EncodeObject text of `obj`
    // (written whole or not at all) and logs filePath + "写入成功!!". Throws engine::IOError.
    template <class T>
    static void WriterDecoder(const std::string& filePath, const T& obj) {
        WriteAssetText(filePath, JsonCodec::EncodeObject(obj));
    }
    // Full paths of the files directly in that folder whose names match `mask` ("*" any run,
    // "?" one character; all files without a mask), sorted. Throws engine::IOError.
    static std::vector<std::string> LoadAllFiles(const std::string& relativeFilePath,
                                                 std::optional<std::string_view> mask = {});
    // The text after the last "/" or "\".
    static std::string FileOrFolderName(std::string_view path);

    // Fetches fullPath and caches the body under relativePath (whatever the outcome of the
    // request). A relativePath already cached ends the task with engine::ArgumentError and keeps
    // the earlier bytes.
    static engine::FrameTask DownlodFile(std::string relativePath, std::string fullPath);
    // The cached bytes, or none.
    static const std::vector<std::uint8_t>* GetFileData(const std::string& filePath);
    // The cached bytes as UTF-8 text (a std::string T) or read as JSON; the default value of T
    // on any failure, a missing entry included.
    template <class T>
    static T GetFileData(const std::string& filePath) {
        try {
            const auto* bytes = GetFileData(filePath);
            if (bytes == nullptr) return T{};
            std::string text = BytesAsText(*bytes);
            if constexpr (std::is_same_v<T, std::string>) {
                return text;
            } else {
                return JsonCodec::DecodeJson<T>(text);
            }
        } catch (const std::exception&) {
            return T{};
        }
    }

private:
    static std::string ReadAssetText(const std::string& location);
    static void WriteAssetText(const std::string& filePath, const std::string& text);
    static std::string BytesAsText(const std::vector<std::uint8_t>& bytes);
};

}  // namespace keel::extend
