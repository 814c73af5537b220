#include "SettingsCheck.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <set>
#include <vector>

#include "engine/Log.h"
#include "launcher/Const.h"

namespace keel::launcher_app {
namespace {

// Settings files are JSON: a list or an object where a text belongs arrives as its JSON text.
std::optional<std::string> NotText(const std::string& value) {
    if ((value.starts_with('[') || value.starts_with('{')) && nlohmann::json::accept(value))
        return std::string(value.starts_with('[') ? "is a list" : "is an object") + ", not a text";
    return std::nullopt;
}

std::optional<std::string> Text(const std::string& value) {
    if (auto problem = NotText(value)) return problem;
    if (value.empty()) return "is empty";
    return std::nullopt;
}

template <int64_t Min, int64_t Max>
std::optional<std::string> Integer(const std::string& value) {
    int64_t n = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
    const std::string range = Max == INT64_MAX ? std::to_string(Min) + " or more"
                                               : std::to_string(Min) + " to " + std::to_string(Max);
    if (ec != std::errc() || end != value.data() + value.size())
        return "is " + value + ", not a whole number (" + range + ")";
    if (n < Min || n > Max) return "is " + value + ", not " + range;
    return std::nullopt;
}

std::optional<std::string> Boolean(const std::string& value) {
    if (value == "true" || value == "false" || value == "1" || value == "0") return std::nullopt;
    return "is " + value + ", not true or false";
}

std::optional<std::string> Port(const std::string& value) {
    return Integer<0, 65535>(value);
}

// HOST:PORT or HOST:PORT/PATH, as the launcher's --update-url takes it: no scheme.
std::optional<std::string> HostPortPath(const std::string& value, bool pathAllowed) {
    if (auto problem = Text(value)) return problem;
    if (value.find("://") != std::string::npos)
        return "is " + value + ": HOST:PORT" + (pathAllowed ? "/PATH" : "") + " without a scheme";
    const auto bad = std::find_if(value.begin(), value.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte <= 0x20 || byte == 0x7f || c == '"' || c == '\\';
    });
    const std::string hostPort = value.substr(0, value.find('/'));
    const auto colon = hostPort.rfind(':');
    const bool portOk = colon != std::string::npos && colon > 0 &&
                        !Integer<1, 65535>(hostPort.substr(colon + 1)).has_value();
    if (bad != value.end() || !portOk || (!pathAllowed && hostPort.size() != value.size()))
        return "is " + value + ", not HOST:PORT" + (pathAllowed ? "/PATH" : "");
    return std::nullopt;
}

std::optional<std::string> UpdateAddress(const std::string& value) {
    return HostPortPath(value, true);
}

std::optional<std::string> GameAddress(const std::string& value) {
    return HostPortPath(value, false);
}

// A JSON list of update addresses, or (as an environment variable gives it) addresses separated
// by commas or spaces; read as Const::updateUrls reads it.
std::optional<std::string> UpdateAddresses(const std::string& value) {
    const auto list = nlohmann::json::parse(value, nullptr, false);
    if (!list.is_discarded() && !list.is_array())
        return "is not a list of addresses (HOST:PORT/PATH texts)";
    for (const auto& item : list.is_array() ? list : nlohmann::json::array()) {
        if (!item.is_string()) return "holds " + item.dump() + ", not a text";
    }
    const auto urls = Const::ParseUrlList(value);
    if (urls.empty()) return "is an empty list of addresses";
    for (const auto& url : urls) {
        if (auto problem = UpdateAddress(url)) return "holds one that " + *problem;
    }
    return std::nullopt;
}

std::optional<std::string> PublicKey(const std::string& value) {
    const bool hex = value.size() == 64 && std::all_of(value.begin(), value.end(), [](char c) {
                         return std::isxdigit(static_cast<unsigned char>(c)) != 0;
                     });
    if (!hex) return "is not 64 hex digits (an Ed25519 public key, as in KEY_FILE.pub)";
    return std::nullopt;
}

// The game-server cipher: 8 ASCII characters, one byte each.
std::optional<std::string> FrameCipher(const std::string& value) {
    const bool ascii = std::all_of(value.begin(), value.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (value.size() != 8 || !ascii) return "is not 8 ASCII characters";
    return std::nullopt;
}

// The DES helper's key: 16 hex digits or a text of exactly 8 bytes.
std::optional<std::string> HelperCipher(const std::string& value) {
    const bool hex = value.size() == 16 && std::all_of(value.begin(), value.end(), [](char c) {
                         return std::isxdigit(static_cast<unsigned char>(c)) != 0;
                     });
    if (!hex && value.size() != 8) return "is neither 16 hex digits nor a text of 8 bytes";
    return std::nullopt;
}

constexpr std::string_view kNoKey = "no value is used (see docs/settings.md)";

// Keep this in step with docs/settings.md.
constexpr KnownSetting kKnown[] = {
    {"launcher.updateUrl", UpdateAddress, ""},
    {"launcher.updateUrls", UpdateAddresses, ""},
    {"launcher.manifestPublicKey", PublicKey, ""},
    {"launcher.deltaUpdates", Boolean, "the default true is used"},
    {"launcher.ipUrl", GameAddress, "the default 127.0.0.1:9000 is used"},
    {"launcher.assets", Text, "the default folder assets is used"},
    {"launcher.data", Text, "the default data folder is used"},
    {"launcher.downloadAhead", Integer<0, 64>, "the default 8 is used"},
    {"launcher.maxTextBytes", Integer<1, INT64_MAX>, "the default 16777216 is used"},
    {"web.stallSeconds", Integer<0, 24 * 3600>, "the default 30 is used"},
    {"kcp.listener.maxPendingPeers", Integer<1, 1000000>, "the default 8192 is used"},
    {"net.desKey", FrameCipher, kNoKey},
    {"net.desIv", FrameCipher, kNoKey},
    {"module.publicKey", PublicKey, "no game-logic module will load"},
    {"prefs.obscuredKey", Text, kNoKey},
    {"util.desHelper.key", HelperCipher, kNoKey},
    {"util.desHelper.iv", HelperCipher, kNoKey},
    {"util.postRequest.timeoutSeconds", Integer<1, 3600>, "the default 10 is used"},
    {"util.postRequest.maxBodyBytes", Integer<1, INT64_MAX>, "the default 16777216 is used"},
    {"system.graphicsVendorId", Integer<0, 0xffff>, "the default 0 is used"},
    {"system.graphicsMemorySize", Integer<0, INT64_MAX>, "the default 0 is used"},
    {"ads.appId", Text, kNoKey},
    {"ads.unitId", Text, kNoKey},
    {"ads.appName", Text, kNoKey},
    {"store.clientId", Text, kNoKey},
    {"sdk.channel.login", Text, "the default script is used"},
    {"sdk.channel.userId", Text, "the default 10001 is used"},
    {"sdk.channel.nameVerify", Text, "the default script is used"},
    {"sdk.ads.load", Text, "the default script is used"},
    {"sdk.ads.show", Text, "the default script is used"},
    {"sdk.store.cachedToken", Text, "no cached token is used"},
    {"sdk.store.login", Text, "the default script is used"},
    {"sdk.store.profile", Text, "the default script is used"},
    {"android.signingCertificate", Text, "the default certificate text is used"},
    {"demo.server.host", Text, "the default 127.0.0.1 is used"},
    {"demo.server.tcpPort", Port, "the default 0 (any free port) is used"},
    {"demo.server.kcpPort", Port, "the default 0 (any free port) is used"},
};

// Edits from one text to the other, a change of case costing a tenth of other edits (in tenths).
size_t Distance(std::string_view a, std::string_view b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j)
        row[j] = 10 * j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = 10 * i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t substitute = a[i - 1] == b[j - 1] ? 0
                                      : std::tolower(static_cast<unsigned char>(a[i - 1])) ==
                                              std::tolower(static_cast<unsigned char>(b[j - 1]))
                                          ? 1
                                          : 10;
            const size_t next = std::min({row[j] + 10, row[j - 1] + 10, diagonal + substitute});
            diagonal = row[j];
            row[j] = next;
        }
    }
    return row[b.size()];
}

std::string_view Section(std::string_view key) {
    return key.substr(0, key.find('.'));
}

bool IsKeelSection(std::string_view section) {
    return std::any_of(std::begin(kKnown), std::end(kKnown),
                       [&](const KnownSetting& s) { return Section(s.key) == section; });
}

const KnownSetting* FindKnown(std::string_view key) {
    const auto it = std::find_if(std::begin(kKnown), std::end(kKnown),
                                 [&](const KnownSetting& s) { return s.key == key; });
    return it == std::end(kKnown) ? nullptr : it;
}

}  // namespace

std::span<const KnownSetting> KnownSettings() {
    return kKnown;
}

std::optional<std::string_view> NearestKnownSetting(std::string_view key) {
    const KnownSetting* best = nullptr;
    size_t bestDistance = SIZE_MAX;
    for (const auto& known : kKnown) {
        const size_t d = Distance(key, known.key);
        if (d < bestDistance) {
            best = &known;
            bestDistance = d;
        }
    }
    // Close enough: a few slips of the keyboard, or a name spelt in another case.
    const size_t limit = 10 * std::max<size_t>(2, key.size() / 6);
    if (!best || bestDistance > limit) return std::nullopt;
    return best->key;
}

bool CheckSettings(engine::Settings& settings) {
    bool goOn = true;
    for (const std::string& key : settings.Keys()) {
        if (FindKnown(key) || !IsKeelSection(Section(key))) continue;
        std::string text = "unknown setting " + key + " (it is ignored";
        if (auto nearest = NearestKnownSetting(key))
            text += "; did you mean " + std::string(*nearest) + "?";
        engine::LogWarning(text + ")");
    }
    for (const auto& known : kKnown) {
        const std::string key(known.key);
        const auto value = settings.Find(key);
        if (!value) continue;
        const auto problem = known.check(*value);
        if (!problem) continue;
        const std::string environment = engine::Settings::EnvironmentName(key);
        const std::string from =
            std::getenv(environment.c_str()) ? " (from " + environment + ")" : std::string();
        if (known.instead.empty()) {
            engine::LogError("setting " + key + from + " " + *problem +
                             "; the launcher cannot go on with it");
            goOn = false;
            continue;
        }
        engine::LogWarning("setting " + key + from + " " + *problem + "; " +
                           std::string(known.instead));
        // Read later by code that would warn again, or use the bad value: its default applies.
        ::unsetenv(environment.c_str());
        settings.Remove(key);
    }
    return goOn;
}

}  // namespace keel::launcher_app
