// pkgtool: makes the content the launcher loads.
//
//   pkgtool build CONTENT_DIR OUT_DIR --version N [--sign-key KEY]
//   pkgtool keygen KEY_FILE
//   pkgtool sign KEY_FILE FILE            writes FILE.sig (64-byte detached signature)
//   pkgtool list PACKAGE
//   pkgtool diff OLD_MANIFEST NEW_MANIFEST
//   pkgtool sign-manifest KEY_FILE MANIFEST --sequence N --expires-in DURATION
#include <sys/random.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "Content.h"
#include "DeltaSize.h"
#include "SignManifest.h"
#include "engine/detail/JsonDepth.h"
#include "engine/package/Crc32.h"
#include "engine/package/DependencyManifest.h"
#include "engine/package/Hash128.h"
#include "engine/package/Package.h"
#include "engine/package/PackageWriter.h"

namespace fs = std::filesystem;
using namespace keel;

namespace {

const char* kUsage =
    "usage:\n"
    "  pkgtool build CONTENT_DIR OUT_DIR --version N [--sign-key KEY_FILE] [--format 1]\n"
    "  pkgtool keygen KEY_FILE\n"
    "  pkgtool sign KEY_FILE FILE\n"
    "  pkgtool list PACKAGE\n"
    "  pkgtool diff OLD_MANIFEST NEW_MANIFEST\n";
const char* kUsageTail =
    "  pkgtool --version | -h | --help\n"
    "Options take --opt VALUE or --opt=VALUE.\n"
    "Exit status: 0 done, 1 failed (the reason on stderr), 2 bad usage, 130 interrupted.\n";

int Usage() {
    std::cerr << kUsage << pkgtool::kSignManifestUsage << kUsageTail;
    return 2;
}

// "--opt=value" becomes "--opt", "value".
std::vector<std::string> SplitOptions(char** first, char** last) {
    std::vector<std::string> out;
    for (char** a = first; a != last; ++a) {
        const std::string arg = *a;
        const auto eq = arg.find('=');
        if (arg.starts_with("--") && eq != std::string::npos) {
            out.push_back(arg.substr(0, eq));
            out.push_back(arg.substr(eq + 1));
        } else {
            out.push_back(arg);
        }
    }
    return out;
}

void OnInterrupt(int) {
    std::_Exit(130);  // nothing half-written counts: outputs are replaced whole or not at all
}

std::string JsonText(const std::string& s) {
    return nlohmann::json(s).dump();
}

int Build(const std::vector<std::string>& args) {
    if (args.size() < 2) return Usage();
    std::string content = args[0], out = args[1];
    std::optional<long long> version;
    std::optional<std::vector<uint8_t>> seed;
    uint32_t format = 0;  // 0: the current package format
    for (size_t i = 2; i < args.size(); ++i) {
        if (args[i] == "--version" && i + 1 < args.size()) {
            size_t used = 0;
            long long v = std::stoll(args[++i], &used);
            if (used != args[i].size() || v < INT32_MIN || v > INT32_MAX)
                throw std::runtime_error("--version needs a 32-bit integer");
            version = v;
        } else if (args[i] == "--sign-key" && i + 1 < args.size()) {
            seed = pkgtool::ReadKeyFile(args[++i]);
        } else if (args[i] == "--format" && i + 1 < args.size()) {
            // Launchers that read only format 1 need packages without entry hashes.
            if (args[++i] != "1" && args[i] != "2")
                throw std::runtime_error("--format takes 1 or 2");
            format = static_cast<uint32_t>(std::stoul(args[i]));
        } else {
            return Usage();
        }
    }
    if (!version) throw std::runtime_error("--version is required");

    auto packages = pkgtool::ScanContent(content);
    engine::DependencyManifest deps;
    std::map<std::string, const pkgtool::ContentPackage*> byName;
    for (auto& p : packages) {
        deps.Add(p.name, p.dependencies);
        byName[p.name] = &p;
    }
    deps.Validate();  // unknown dependencies and cycles stop the build

    const fs::path bundles = fs::path(out) / "AssetBundles";
    fs::create_directories(bundles);
    std::string items;
    for (const std::string& name : deps.GetBuildOrder()) {
        engine::PackageWriter writer(name);
        if (format != 0) writer.SetFormatVersion(format);
        pkgtool::AddAssets(*byName.at(name), writer, seed);
        if (byName.at(name)->files.empty())
            std::cerr << "pkgtool: warning: package " << name << " is empty\n";
        auto bytes = writer.ToBytes();
        pkgtool::WriteBinary((bundles / name).string(), bytes);
        if (!items.empty()) items += ',';
        items += JsonText(name) + ":{\"Name\":" + JsonText(name) + ",\"Hash\":\"" +
                 engine::Hash128::Compute(bytes).ToString() +
                 "\",\"CRC\":" + std::to_string(engine::Crc32(bytes)) +
                 ",\"Size\":" + std::to_string(bytes.size()) + "}";
        std::cout << name << "\t" << bytes.size() << " bytes\n";
    }
    engine::PackageWriter manifestPackage("AssetBundles");
    if (format != 0) manifestPackage.SetFormatVersion(format);
    manifestPackage.AddManifest("AssetBundleManifest", deps.Serialize());
    pkgtool::WriteBinary((bundles / "AssetBundles").string(), manifestPackage.ToBytes());
    std::string manifest =
        "{\"Version\":" + std::to_string(*version) + ",\"Items\":{" + items + "}}";
    pkgtool::WriteBinary((fs::path(out) / "UpdateManifest.txt").string(),
                         std::vector<uint8_t>(manifest.begin(), manifest.end()));
    return 0;
}

int Keygen(const std::vector<std::string>& args) {
    if (args.size() != 1) return Usage();
    if (fs::exists(args[0])) throw std::runtime_error(args[0] + " exists; not overwritten");
    std::vector<uint8_t> seed(32);
    if (getrandom(seed.data(), seed.size(), 0) != 32) throw std::runtime_error("no random numbers");
    std::string text = pkgtool::Hex(seed) + "\n";
    pkgtool::WriteBinary(args[0], std::vector<uint8_t>(text.begin(), text.end()), true);
    std::string pub = pkgtool::Hex(pkgtool::PublicKeyOf(seed));
    std::string pubText = pub + "\n";
    pkgtool::WriteBinary(args[0] + ".pub", std::vector<uint8_t>(pubText.begin(), pubText.end()));
    std::cout << pub << "\n";
    return 0;
}

int SignFile(const std::vector<std::string>& args) {
    if (args.size() != 2) return Usage();
    auto seed = pkgtool::ReadKeyFile(args[0]);
    pkgtool::WriteBinary(args[1] + ".sig", pkgtool::Sign(seed, pkgtool::ReadBinary(args[1])));
    return 0;
}

int List(const std::vector<std::string>& args) {
    if (args.size() != 1) return Usage();
    auto pkg = engine::Package::LoadFromFile(args[0]);
    std::cout << "package " << pkg->name() << "\n";
    for (auto& e : pkg->entries()) {
        std::cout << engine::AssetKindName(e.kind) << "\t" << e.path;
        if (e.parent != engine::Package::kNoParent)
            std::cout << "\t(sub-asset " << e.objectName << ")";
        std::cout << "\t" << e.size << "\n";
    }
    return 0;
}

struct ManifestItem {
    engine::Hash128 hash;
    long long size = 0;
};

std::vector<std::pair<std::string, ManifestItem>> ReadManifest(const std::string& path) {
    auto bytes = pkgtool::ReadBinary(path);
    auto doc = engine::detail::ParseJsonBounded<nlohmann::ordered_json>(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), false);
    if (doc.is_discarded() || !doc.is_object()) throw std::runtime_error(path + " is no manifest");
    auto member = [](const nlohmann::ordered_json& o,
                     const char* key) -> const nlohmann::ordered_json* {
        for (auto it = o.begin(); it != o.end(); ++it) {
            std::string k = it.key();
            if (k.size() == std::strlen(key) &&
                std::equal(k.begin(), k.end(), key, [](char a, char b) {
                    return std::tolower(static_cast<unsigned char>(a)) ==
                           std::tolower(static_cast<unsigned char>(b));
                }))
                return &it.value();
        }
        return nullptr;
    };
    std::vector<std::pair<std::string, ManifestItem>> out;
    const auto* items = member(doc, "Items");
    if (!items || !items->is_object()) throw std::runtime_error(path + " has no \"Items\"");
    for (auto it = items->begin(); it != items->end(); ++it) {
        ManifestItem item;
        if (const auto* h = member(it.value(), "Hash"); h && h->is_string())
            item.hash = engine::Hash128::Parse(h->get<std::string>()).value_or(engine::Hash128{});
        if (const auto* s = member(it.value(), "Size"); s && s->is_number_integer())
            item.size = s->get<long long>();
        out.emplace_back(it.key(), item);
    }
    return out;
}

int Diff(const std::vector<std::string>& args) {
    if (args.size() != 2) return Usage();
    auto before = ReadManifest(args[0]);
    auto after = ReadManifest(args[1]);
    std::map<std::string, ManifestItem> old(before.begin(), before.end());
    std::map<std::string, bool> present;
    long long bytes = 0;
    long long deltaBytes = 0;  // what launchers that hold the old version fetch
    int count = 0;
    auto packageFile = [](const std::string& manifest, const std::string& name) {
        return (fs::path(manifest).parent_path() / "AssetBundles" / name).string();
    };
    for (auto& [name, item] : after) {
        present[name] = true;
        auto it = old.find(name);
        if (it == old.end()) {
            std::cout << "added\t" << name << "\t" << item.size << "\n";
            deltaBytes += item.size;
        } else if (it->second.hash != item.hash) {
            // Beside the full size, what an asset-level update fetches (when both package files
            // lie beside their manifests).
            auto delta =
                pkgtool::MeasureDelta(packageFile(args[0], name), packageFile(args[1], name));
            std::cout << "changed\t" << name << "\t" << item.size;
            if (delta && delta->used) {
                std::cout << "\tdelta " << delta->bytes << " bytes in " << delta->requests
                          << " requests";
                deltaBytes += static_cast<long long>(delta->bytes);
            } else {
                deltaBytes += item.size;
            }
            std::cout << "\n";
        } else {
            continue;
        }
        bytes += item.size;
        ++count;
    }
    for (auto& [name, item] : before)
        if (!present.count(name)) std::cout << "removed\t" << name << "\n";
    std::cout << "download\t" << bytes << " bytes in " << count << " packages, " << deltaBytes
              << " bytes with asset-level updates\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    std::string command = argv[1];
    if (command == "-h" || command == "--help") {
        std::cout << kUsage << pkgtool::kSignManifestUsage << kUsageTail;
        return 0;
    }
    if (command == "--version") {
        std::cout << "pkgtool " << KEEL_VERSION << "\n";
        return 0;
    }
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
    std::vector<std::string> args = SplitOptions(argv + 2, argv + argc);
    try {
        if (command == "build") return Build(args);
        if (command == "keygen") return Keygen(args);
        if (command == "sign") return SignFile(args);
        if (command == "list") return List(args);
        if (command == "diff") return Diff(args);
        if (command == "sign-manifest") return pkgtool::SignManifest(args);
    } catch (const std::exception& e) {
        std::cerr << "pkgtool: " << e.what() << "\n";
        return 1;
    }
    return Usage();
}
