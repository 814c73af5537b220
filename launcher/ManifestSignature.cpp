/*
 * Decides whether an update manifest may be used. The signature text is parsed, the signed byte
 * string is rebuilt from its two numbers and the manifest's bytes, and the signature is verified
 * over that. Expiry and sequence are judged only afterwards, because until then both numbers are
 * unproven. The check keeps no state: the highest sequence comes in as an argument and the
 * accepted one goes out through a pointer. The record class keeps that number in a small text file
 * between runs, and passing it from one to the other is left to the caller.
 */
#include "launcher/ManifestSignature.h"

#include <charconv>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "engine/Application.h"
#include "engine/Errors.h"
#include "engine/FileWrite.h"
#include "engine/Hex.h"
#include "engine/Log.h"
#include "engine/detail/JsonDepth.h"
#include "engine/module/ModuleLoader.h"

namespace keel {

namespace {

// Starts the signed bytes, so a signature made with the same key for another purpose does not fit
// here. Changing one character invalidates every signature already issued.
constexpr std::string_view kDomain = "keel update manifest signature 1\n";
constexpr size_t kSignatureSize = 64;

[[noreturn]] void Fail(const std::string& what) {
    throw engine::FormatError("manifest signature: " + what);
}

// Serves the sequence as well as the expiry. A quoted number or 1.0 is refused, not converted.
int64_t ReadSeconds(const nlohmann::json& doc, const char* key) {
    auto it = doc.find(key);
    if (it == doc.end() || !it->is_number_integer())
        Fail(std::string("no integer \"") + key + "\"");
    return it->get<int64_t>();
}

std::string UtcText(int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    // gmtime_r returns null when the year does not fit its field; the message then shows the bare
    // number.
    if (!::gmtime_r(&t, &tm)) return std::to_string(seconds);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

}  // namespace

ManifestSignature ManifestSignature::Parse(std::string_view text) {
    auto doc = engine::detail::ParseJsonBounded<nlohmann::json>(text, false);
    if (doc.is_discarded() || !doc.is_object()) Fail("not a JSON object");
    ManifestSignature s;
    s.Sequence = ReadSeconds(doc, "Sequence");
    s.Expires = ReadSeconds(doc, "Expires");
    auto sig = doc.find("Signature");
    if (sig == doc.end() || !sig->is_string()) Fail("no \"Signature\"");
    auto bytes = engine::ParseHex(sig->get<std::string>());
    // 64 bytes are 128 hex digits, so a shortened signature stops here and never reaches the
    // verification.
    if (!bytes || bytes->size() != kSignatureSize) Fail("\"Signature\" is not 128 hex digits");
    s.Signature = std::move(*bytes);
    return s;
}

std::string ManifestSignature::ToJson() const {
    return "{\"Sequence\":" + std::to_string(Sequence) + ",\"Expires\":" + std::to_string(Expires) +
           ",\"Signature\":\"" + engine::ToHex(Signature) + "\"}\n";
}

std::vector<uint8_t> ManifestSignature::SignedBytes(int64_t sequence, int64_t expires,
                                                    std::string_view manifest) {
    // Sequence 7 and expiry 1700000000 give the prefix, "sequence 7", "expires 1700000000", each
    // ended by a newline, then the manifest unchanged. Reformatting the manifest's white space
    // therefore breaks its signature.
    const std::string head = std::string(kDomain) + "sequence " + std::to_string(sequence) +
                             "\nexpires " + std::to_string(expires) + "\n";
    std::vector<uint8_t> out(head.begin(), head.end());
    out.insert(out.end(), manifest.begin(), manifest.end());
    return out;
}

std::optional<std::string> CheckManifestSignature(std::string_view manifest,
                                                  const std::optional<std::string>& signatureText,
                                                  std::span<const uint8_t> publicKey,
                                                  std::chrono::system_clock::time_point now,
                                                  std::optional<int64_t> highestSequence,
                                                  int64_t* acceptedSequence) {
    if (!signatureText) return "the update manifest is not signed (no UpdateManifest.txt.sig)";
    ManifestSignature signature;
    try {
        signature = ManifestSignature::Parse(*signatureText);
    } catch (const engine::FormatError& e) {
        return std::string("the update manifest's signature cannot be read: ") + e.what();
    }
    const auto bytes =
        ManifestSignature::SignedBytes(signature.Sequence, signature.Expires, manifest);
    if (!engine::ModuleLoader::VerifySignature(bytes, signature.Signature, publicKey))
        return "the update manifest's signature does not verify against "
               "launcher.manifestPublicKey (tampered, another key, or another manifest's)";
    const int64_t seconds =
        std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    // The expiry second itself still passes: with Expires 1000, second 1000 is accepted and 1001
    // refused.
    if (seconds > signature.Expires)
        return "the update manifest expired at " + UtcText(signature.Expires) + " (now " +
               UtcText(seconds) + ")";
    // An equal sequence passes, so the same manifest can be accepted again at the next start;
    // after 5, 5 is fine and 4 is refused.
    if (highestSequence && signature.Sequence < *highestSequence)
        return "the update manifest's sequence " + std::to_string(signature.Sequence) +
               " is lower than " + std::to_string(*highestSequence) +
               ", the highest accepted before (an older manifest served again)";
    // Set on acceptance alone; a refusal leaves the caller's variable untouched.
    if (acceptedSequence) *acceptedSequence = signature.Sequence;
    return std::nullopt;
}

ManifestSequenceRecord::ManifestSequenceRecord(std::string dataFolder) {
    if (dataFolder.empty()) dataFolder = engine::Application::persistentDataPath();
    if (dataFolder.empty()) dataFolder = ".";
    file = (std::filesystem::path(dataFolder) / "UpdateManifest.sequence").string();
}

std::optional<int64_t> ManifestSequenceRecord::Read() const {
    std::ifstream in(file, std::ios::binary);
    // A file that cannot be opened is the normal state before the first acceptance, hence no
    // warning.
    if (!in) return std::nullopt;
    const std::string text(std::istreambuf_iterator<char>(in), {});
    int64_t value = 0;
    const char* end = text.data() + text.size();
    while (end > text.data() && (end[-1] == '\n' || end[-1] == ' '))
        --end;
    auto [at, ec] = std::from_chars(text.data(), end, value);
    // The number must fill the whole trimmed text: "12\n" reads as 12, while "12x", an empty file
    // or an overflowing number counts as damaged.
    if (ec != std::errc() || at != end || at == text.data()) {
        engine::LogWarning(file + " is damaged: no manifest sequence is known");
        return std::nullopt;
    }
    return value;
}

void ManifestSequenceRecord::Write(int64_t sequence) const {
    const std::string text = std::to_string(sequence) + "\n";
    // Replaced as a whole because a torn write is hard to notice: "12" left over from "123" would
    // read as a valid, lower sequence.
    engine::WriteFileAtomically(
        file, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

}  // namespace keel
