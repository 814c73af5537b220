/*
 * Turns the option texts of manifest signing into numbers and writes the signature file. The
 * parsers throw std::invalid_argument for bad text, which the command line reports as bad usage.
 * The sequence and expiry go into the signed bytes as well as into the object written as JSON, so
 * both are covered by the signature.
 */
#include "SignManifest.h"

#include <charconv>
#include <chrono>
#include <stdexcept>
#include <vector>

#include "Content.h"
#include "launcher/ManifestSignature.h"

namespace keel::pkgtool {
namespace {

// The whole text has to parse: from_chars stops at the first character that is no digit, so "12x"
// fails the end test. `given` is the option's full value for the message, since `text` may have
// lost its unit.
int64_t Number(std::string_view text, const char* option, const std::string& given) {
    int64_t v = -1;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || v < 0)
        throw std::invalid_argument(std::string(option) + " takes a number of 0 or more, not \"" +
                                    given + "\"");
    return v;
}

int64_t Duration(const std::string& text) {
    const char unit = text.empty() ? 0 : text.back();
    // "36h" gives 36 * 3600 = 129600. Scale 0 means no known unit: a final digit makes the text
    // bare seconds, anything else is refused.
    const int64_t scale = unit == 'd' ? 86400 : unit == 'h' ? 3600 : unit == 's' ? 1 : 0;
    if (scale == 0) {
        if (!text.empty() && (unit < '0' || unit > '9'))
            throw std::invalid_argument(
                "--expires-in takes a duration such as 30d (s, h or d), "
                "not \"" +
                text + "\"");
        return Number(text, "--expires-in", text);
    }
    const int64_t n =
        Number(std::string_view(text).substr(0, text.size() - 1), "--expires-in", text);
    // Tested by division before multiplying, because signed overflow is undefined.
    if (n > INT64_MAX / scale) throw std::invalid_argument("--expires-in is too long");
    return n * scale;
}

}  // namespace

int64_t ParseSequence(const std::string& text) {
    return Number(text, "--sequence", text);
}

int64_t ParseExpiry(const std::string* expires, const std::string* expiresIn) {
    // True when both are given or neither is.
    if (!expires == !expiresIn)
        throw std::invalid_argument(
            "sign-manifest takes one of --expires-in DURATION and "
            "--expires SECONDS");
    if (expires) return Number(*expires, "--expires", *expires);
    const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    const int64_t span = Duration(*expiresIn);
    if (span > INT64_MAX - now) throw std::invalid_argument("--expires-in is too long");
    return now + span;
}

void SignManifest(const std::string& keyFile, const std::string& manifest, int64_t sequence,
                  int64_t expires) {
    const auto seed = ReadKeyFile(keyFile);
    const auto bytes = ReadBinary(manifest);
    ManifestSignature signature;
    signature.Sequence = sequence;
    signature.Expires = expires;
    signature.Signature = Sign(
        seed, ManifestSignature::SignedBytes(
                  sequence, expires,
                  std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
    const std::string text = signature.ToJson();
    WriteBinary(manifest + ".sig", std::vector<uint8_t>(text.begin(), text.end()));
}

}  // namespace keel::pkgtool
