#include "SignManifest.h"

#include <chrono>
#include <cstdint>
#include <iostream>
#include <optional>
#include <stdexcept>

#include "Content.h"
#include "launcher/ManifestSignature.h"

namespace keel::pkgtool {

const char* kSignManifestUsage =
    "  pkgtool sign-manifest KEY_FILE MANIFEST --sequence N (--expires-in DURATION | --expires "
    "SECONDS)\n"
    "        writes MANIFEST.sig; DURATION is a number with s, h or d (\"30d\"), SECONDS a time\n"
    "        since 1970 (UTC); N must grow with every manifest signed\n";

namespace {

int64_t Number(const std::string& text, const char* option) {
    size_t used = 0;
    long long v = 0;
    try {
        v = std::stoll(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used == 0 || used != text.size() || v < 0)
        throw std::runtime_error(std::string(option) + " needs a number of 0 or more, not \"" +
                                 text + "\"");
    return v;
}

// "90s", "36h", "30d"; a bare number is seconds.
int64_t Duration(const std::string& text) {
    if (text.empty()) throw std::runtime_error("--expires-in needs a duration such as 30d");
    const char unit = text.back();
    const int64_t scale = unit == 'd' ? 86400 : unit == 'h' ? 3600 : unit == 's' ? 1 : 0;
    if (scale == 0) return Number(text, "--expires-in");
    const int64_t n = Number(text.substr(0, text.size() - 1), "--expires-in");
    if (n > INT64_MAX / scale) throw std::runtime_error("--expires-in is too long");
    return n * scale;
}

}  // namespace

int SignManifest(const std::vector<std::string>& args) {
    if (args.size() < 2) {
        std::cerr << "usage:\n" << kSignManifestUsage;
        return 2;
    }
    std::optional<int64_t> sequence;
    std::optional<int64_t> expires;
    for (size_t i = 2; i < args.size(); ++i) {
        const bool valued = i + 1 < args.size();
        if (args[i] == "--sequence" && valued) {
            sequence = Number(args[++i], "--sequence");
        } else if (args[i] == "--expires" && valued) {
            expires = Number(args[++i], "--expires");
        } else if (args[i] == "--expires-in" && valued) {
            const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                                    std::chrono::system_clock::now().time_since_epoch())
                                    .count();
            expires = now + Duration(args[++i]);
        } else {
            std::cerr << "usage:\n" << kSignManifestUsage;
            return 2;
        }
    }
    if (!sequence) throw std::runtime_error("--sequence is required");
    if (!expires) throw std::runtime_error("--expires-in or --expires is required");
    const auto seed = ReadKeyFile(args[0]);
    const auto manifest = ReadBinary(args[1]);
    ManifestSignature signature;
    signature.Sequence = *sequence;
    signature.Expires = *expires;
    signature.Signature = Sign(
        seed,
        ManifestSignature::SignedBytes(
            *sequence, *expires,
            std::string_view(reinterpret_cast<const char*>(manifest.data()), manifest.size())));
    const std::string text = signature.ToJson();
    WriteBinary(args[1] + ".sig", std::vector<uint8_t>(text.begin(), text.end()));
    return 0;
}

}  // namespace keel::pkgtool
