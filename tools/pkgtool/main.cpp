// pkgtool: makes the content the launcher loads.
//
//   pkgtool build CONTENT_DIR OUT_DIR --version N [--sign-key KEY_FILE] [--format 1]
//   pkgtool keygen KEY_FILE
//   pkgtool sign KEY_FILE FILE            writes FILE.sig (64-byte detached signature)
//   pkgtool verify PUBLIC_KEY FILE SIG    checks a signature as the launcher does
//   pkgtool list PACKAGE
//   pkgtool diff OLD_MANIFEST NEW_MANIFEST
//   pkgtool sign-manifest KEY_FILE MANIFEST --sequence N --expires-in DURATION
// Every command takes --help; bad usage is one line naming the problem and exit status 2.
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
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
#include "engine/Hex.h"
#include "engine/detail/JsonDepth.h"
#include "engine/module/ModuleLoader.h"
#include "engine/package/Crc32.h"
#include "engine/package/DependencyManifest.h"
#include "engine/package/Hash128.h"
#include "engine/package/Package.h"
#include "engine/package/PackageWriter.h"

namespace fs = std::filesystem;
using namespace keel;

namespace {

// Bad usage: the problem in one line, then a hint to the help of `command` (empty: the tool's).
struct UsageError : std::runtime_error {
    UsageError(std::string command, const std::string& problem)
        : std::runtime_error(problem), command(std::move(command)) {}
    std::string command;
};

// A command's operands and the values of its options, as given.
struct Arguments {
    std::string command;
    // Parse has matched their number to the command's list, so a run function may index them
    // without a check.
    std::vector<std::string> operands;
    // Keyed by the full name with its dashes, such as "--version"; Parse refuses empty values.
    std::map<std::string, std::string> options;

    // Null when the option was not given. The pointer refers into this object's map and lives no
    // longer than it.
    const std::string* Option(const std::string& name) const {
        auto it = options.find(name);
        return it == options.end() ? nullptr : &it->second;
    }
};

// One row of the command table, which drives the lookup, the parsing and the help texts alike.
struct Command {
    std::string_view name;
    std::string_view synopsis;  // operands and options, as in the usage
    std::string_view help;      // what it does, for `pkgtool NAME --help`
    // Parse enforces their count; the names serve its message when the count is wrong.
    std::vector<std::string_view> operands;
    std::vector<std::string_view> options;  // each takes a value
    // Returns the exit status; failures are thrown and turned into a status in main.
    int (*run)(const Arguments&);
};

void OnInterrupt(int) {
    // Nothing half-written counts: outputs are replaced whole or not at all.
    constexpr char kSaid[] = "pkgtool: interrupted\n";
    // Only async-signal-safe calls are allowed in a handler, hence write and _Exit in place of
    // streams and exit. The length leaves out the terminating zero.
    [[maybe_unused]] auto written = ::write(STDERR_FILENO, kSaid, sizeof kSaid - 1);
    std::_Exit(130);
}

// Adds the quotes and escapes, so a name holding a quote or backslash cannot break the manifest
// that Build puts together as text.
std::string JsonText(const std::string& s) {
    return nlohmann::json(s).dump();
}

// Checks all options first, then scans the content, validates the dependencies and only then
// creates output. Packages are written one by one, the dependency package after them and the
// update manifest last.
int Build(const Arguments& args) {
    const std::string& content = args.operands[0];
    const std::string& out = args.operands[1];
    const std::string* versionText = args.Option("--version");
    if (!versionText) throw UsageError("build", "build needs --version N");
    // Wider than the 32 bits allowed, so that a value such as 3000000000 parses and is then
    // refused by the range test.
    long long version = 0;
    const auto [end, ec] =
        std::from_chars(versionText->data(), versionText->data() + versionText->size(), version);
    if (ec != std::errc() || end != versionText->data() + versionText->size() ||
        version < INT32_MIN || version > INT32_MAX)
        throw UsageError("build", "--version takes a 32-bit integer, not " + *versionText);
    // Read before any output is made, so an unusable key file stops the build early. Without a key
    // it stays empty and AddAssets signs nothing.
    std::optional<std::vector<uint8_t>> seed;
    if (const std::string* key = args.Option("--sign-key")) seed = pkgtool::ReadKeyFile(*key);
    uint32_t format = 0;  // 0: the current package format
    if (const std::string* f = args.Option("--format")) {
        // Launchers that read only format 1 need packages without entry hashes.
        if (*f != "1" && *f != "2") throw UsageError("build", "--format takes 1 or 2, not " + *f);
        format = static_cast<uint32_t>(std::stoul(*f));
    }

    auto packages = pkgtool::ScanContent(content);
    engine::DependencyManifest deps;
    std::map<std::string, const pkgtool::ContentPackage*> byName;
    // byName points into `packages`, so the vector must not grow or be reordered from here on.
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
        // Size, hash and checksum below are taken from the same bytes that are written, so the
        // manifest entry describes the file exactly.
        auto bytes = writer.ToBytes();
        pkgtool::WriteBinary((bundles / name).string(), bytes);
        if (!items.empty()) items += ',';
        // An entry reads "a_p":{"Name":"a_p","Hash":"...","CRC":123,"Size":456}. The name needs
        // escaping; the other values are made here from a hash and numbers.
        items += JsonText(name) + ":{\"Name\":" + JsonText(name) + ",\"Hash\":\"" +
                 engine::Hash128::Compute(bytes).ToString() +
                 "\",\"CRC\":" + std::to_string(engine::Crc32(bytes)) +
                 ",\"Size\":" + std::to_string(bytes.size()) + "}";
        std::cout << name << "\t" << bytes.size() << " bytes\n";
    }
    // Carries the dependency lists of all packages as one manifest asset. It lies beside the
    // packages but gets no entry in the update manifest's items.
    engine::PackageWriter manifestPackage("AssetBundles");
    if (format != 0) manifestPackage.SetFormatVersion(format);
    manifestPackage.AddManifest("AssetBundleManifest", deps.Serialize());
    pkgtool::WriteBinary((bundles / "AssetBundles").string(), manifestPackage.ToBytes());
    std::string manifest =
        "{\"Version\":" + std::to_string(version) + ",\"Items\":{" + items + "}}";
    // Written after every package it lists, so a build that fails on the way does not put out a
    // manifest naming files it never wrote.
    pkgtool::WriteBinary((fs::path(out) / "UpdateManifest.txt").string(),
                         std::vector<uint8_t>(manifest.begin(), manifest.end()));
    return 0;
}

// Refuses to replace an existing private key, since a lost one cannot be made again and signatures
// by it would no longer have a key to renew them.
int Keygen(const Arguments& args) {
    const std::string& file = args.operands[0];
    if (fs::exists(file)) throw std::runtime_error(file + " exists; not overwritten");
    std::vector<uint8_t> seed(32);
    // Anything but the full 32 bytes counts as failure, so a key is never made from a partly
    // filled buffer.
    if (getrandom(seed.data(), seed.size(), 0) != 32) throw std::runtime_error("no random numbers");
    const std::string text = pkgtool::KeyFileText(pkgtool::KeyKind::Private, seed);
    // The last argument asks for a private file; the public half below is written with the default
    // mode.
    pkgtool::WriteBinary(file, std::vector<uint8_t>(text.begin(), text.end()), true);
    const auto pub = pkgtool::PublicKeyOf(seed);
    const std::string pubText = pkgtool::KeyFileText(pkgtool::KeyKind::Public, pub);
    pkgtool::WriteBinary(file + ".pub", std::vector<uint8_t>(pubText.begin(), pubText.end()));
    std::cout << pkgtool::Hex(pub) << "\n";
    return 0;
}

// Signs the file's raw bytes and writes the bare signature, unlike sign-manifest, which wraps its
// signature in JSON with a sequence and expiry.
int SignFile(const Arguments& args) {
    auto seed = pkgtool::ReadKeyFile(args.operands[0]);
    const std::string& file = args.operands[1];
    pkgtool::WriteBinary(file + ".sig", pkgtool::Sign(seed, pkgtool::ReadBinary(file)));
    return 0;
}

// The public key as a key file, or as the 64 hex digits of the setting module.publicKey.
std::vector<uint8_t> PublicKeyArgument(const std::string& argument) {
    // Sized before parsing, as the hex digits are decoded into this buffer.
    std::vector<uint8_t> key(32);
    // An existing file wins over the hex reading, so a file whose name happens to be 64 hex digits
    // is still opened. Text that is neither falls through to the file reader, which reports the
    // problem.
    if (!fs::exists(argument) && engine::ParseHexInto(argument, key)) return key;
    return pkgtool::ReadPublicKeyFile(argument);
}

// A signature that does not match is thrown as an ordinary failure and so ends in exit status 1,
// not 2.
int Verify(const Arguments& args) {
    const auto key = PublicKeyArgument(args.operands[0]);
    const std::string& file = args.operands[1];
    const auto signature = pkgtool::ReadBinary(args.operands[2]);
    if (!engine::ModuleLoader::VerifySignature(pkgtool::ReadBinary(file), signature, key))
        throw std::runtime_error(file + ": the signature " + args.operands[2] +
                                 " does not verify with that key");
    std::cout << file << ": the signature verifies\n";
    return 0;
}

int List(const Arguments& args) {
    auto pkg = engine::Package::LoadFromFile(args.operands[0]);
    std::cout << "package " << pkg->name() << "\n";
    for (auto& e : pkg->entries()) {
        std::cout << engine::AssetKindName(e.kind) << "\t" << e.path;
        // Sub-assets show their object name too, as the path alone need not tell them from their
        // parent.
        if (e.parent != engine::Package::kNoParent)
            std::cout << "\t(sub-asset " << e.objectName << ")";
        std::cout << "\t" << e.size << "\n";
    }
    return 0;
}

// An entry without a readable hash or size keeps the defaults, so one odd field does not stop a
// diff.
struct ManifestItem {
    engine::Hash128 hash;
    long long size = 0;
};

// Returns the items in the order of the file, which ordered_json keeps, so that Diff prints them
// in that order. Throws when the text is no JSON object or has no items object.
std::vector<std::pair<std::string, ManifestItem>> ReadManifest(const std::string& path) {
    auto bytes = pkgtool::ReadBinary(path);
    auto doc = engine::detail::ParseJsonBounded<nlohmann::ordered_json>(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), false);
    // A parse failure shows as a discarded value here; valid JSON of another type, such as an
    // array, is refused by the second test.
    if (doc.is_discarded() || !doc.is_object()) throw std::runtime_error(path + " is no manifest");
    // Finds a member whatever its letter case, so "items" serves as well as "Items". The first
    // match wins, and the pointer is valid only while the document lives.
    auto member = [](const nlohmann::ordered_json& o,
                     const char* key) -> const nlohmann::ordered_json* {
        for (auto it = o.begin(); it != o.end(); ++it) {
            std::string k = it.key();
            // Lengths are compared first, since std::equal takes its count from `k` alone and
            // would read past a shorter `key`.
            if (k.size() == std::strlen(key) &&
                std::equal(k.begin(), k.end(), key, [](char a, char b) {
                    // tolower is undefined for negative values, which plain char can hold for
                    // non-ASCII bytes, hence the casts.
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
        // A size written as a string or a fraction is passed over and stays 0.
        if (const auto* s = member(it.value(), "Size"); s && s->is_number_integer())
            item.size = s->get<long long>();
        out.emplace_back(it.key(), item);
    }
    return out;
}

// Walks the new manifest against a map of the old one, keeping two totals: whole packages, and the
// same with asset-level updates where they pay. Removed packages are found in a second pass.
int Diff(const Arguments& args) {
    auto before = ReadManifest(args.operands[0]);
    auto after = ReadManifest(args.operands[1]);
    std::map<std::string, ManifestItem> old(before.begin(), before.end());
    std::map<std::string, bool> present;
    long long bytes = 0;
    long long deltaBytes = 0;  // what launchers that hold the old version fetch
    int count = 0;
    // Follows the layout Build writes: the AssetBundles folder beside the manifest.
    auto packageFile = [](const std::string& manifest, const std::string& name) {
        return (fs::path(manifest).parent_path() / "AssetBundles" / name).string();
    };
    for (auto& [name, item] : after) {
        present[name] = true;
        auto it = old.find(name);
        if (it == old.end()) {
            std::cout << "added\t" << name << "\t" << item.size << "\n";
            // Nothing is held of a new package, so it counts in full in both totals.
            deltaBytes += item.size;
        } else if (it->second.hash != item.hash) {
            // Beside the full size, what an asset-level update fetches (when both package files
            // lie beside their manifests).
            auto delta = pkgtool::MeasureDelta(packageFile(args.operands[0], name),
                                               packageFile(args.operands[1], name));
            std::cout << "changed\t" << name << "\t" << item.size;
            // No delta and a delta not worth taking are treated alike, as a full download. For a
            // 10000-byte package with a used delta of 1500, `bytes` grows by 10000 and deltaBytes
            // by 1500.
            if (delta && delta->used) {
                std::cout << "\tdelta " << delta->bytes << " bytes in " << delta->requests
                          << " requests";
                deltaBytes += static_cast<long long>(delta->bytes);
            } else {
                deltaBytes += item.size;
            }
            std::cout << "\n";
        } else {
            // Same hash, nothing to fetch: this skips the totals below, which only added and
            // changed packages reach.
            continue;
        }
        bytes += item.size;
        ++count;
    }
    // Printed in the old manifest's order; removals cost no download and are left out of the
    // count.
    for (auto& [name, item] : before)
        if (!present.count(name)) std::cout << "removed\t" << name << "\n";
    std::cout << "download\t" << bytes << " bytes in " << count << " packages, " << deltaBytes
              << " bytes with asset-level updates\n";
    return 0;
}

// Only std::invalid_argument, which the option parsers throw, becomes bad usage with status 2.
// Runtime errors, such as a refused key file, pass through and end in status 1.
int SignManifestCommand(const Arguments& args) {
    const std::string* sequence = args.Option("--sequence");
    if (!sequence) throw UsageError("sign-manifest", "sign-manifest needs --sequence N");
    try {
        const int64_t n = pkgtool::ParseSequence(*sequence);
        const int64_t expires =
            pkgtool::ParseExpiry(args.Option("--expires"), args.Option("--expires-in"));
        pkgtool::SignManifest(args.operands[0], args.operands[1], n, expires);
    } catch (const std::invalid_argument& e) {
        throw UsageError("sign-manifest", e.what());
    }
    return 0;
}

// Run looks commands up here by name. The operand list has to match the indexes its function uses,
// and an option must be listed with its dashes or Parse refuses it. The synopsis is separate text,
// to be kept in step by hand.
const Command kCommands[] = {
    {"build",
     "CONTENT_DIR OUT_DIR --version N [--sign-key KEY_FILE] [--format 1]",
     "Builds the packages of CONTENT_DIR's \"_p\" folders, the dependency package and\n"
     "UpdateManifest.txt (version N) into OUT_DIR; with --sign-key, signs every module.\n"
     "--format 1 writes packages without entry hashes, for launchers that read only those.\n",
     {"CONTENT_DIR", "OUT_DIR"},
     {"--version", "--sign-key", "--format"},
     Build},
    {"keygen",
     "KEY_FILE",
     "Makes a signing key pair: KEY_FILE (private, mode 0600) and KEY_FILE.pub; prints the\n"
     "public key, the value of the setting module.publicKey. Each file's first line names\n"
     "its kind.\n",
     {"KEY_FILE"},
     {},
     Keygen},
    {"sign",
     "KEY_FILE FILE",
     "Writes FILE.sig, FILE's signature by the private key KEY_FILE.\n",
     {"KEY_FILE", "FILE"},
     {},
     SignFile},
    {"verify",
     "PUBLIC_KEY FILE SIG",
     "Checks that SIG is FILE's signature by PUBLIC_KEY (a .pub file, or its 64 hex digits),\n"
     "as the launcher does before it loads a module. Exit status 1 when it is not.\n",
     {"PUBLIC_KEY", "FILE", "SIG"},
     {},
     Verify},
    {"list", "PACKAGE", "Lists PACKAGE's assets: kind, path and size.\n", {"PACKAGE"}, {}, List},
    {"diff",
     "OLD_MANIFEST NEW_MANIFEST",
     "Lists the packages added, changed and removed between two update manifests and what a\n"
     "client of the old one downloads; for a changed package whose files lie beside the\n"
     "manifests (AssetBundles/NAME), also what an asset-level update fetches.\n",
     {"OLD_MANIFEST", "NEW_MANIFEST"},
     {},
     Diff},
    {"sign-manifest",
     "KEY_FILE MANIFEST --sequence N (--expires-in DURATION | --expires SECONDS)",
     "Writes MANIFEST.sig, the signature by KEY_FILE of MANIFEST with its sequence N and expiry\n"
     "together. DURATION is a number with s, h or d (\"30d\"), SECONDS a time since 1970\n"
     "(UTC); N must grow with every manifest signed.\n",
     {"KEY_FILE", "MANIFEST"},
     {"--sequence", "--expires-in", "--expires"},
     SignManifestCommand},
};

constexpr const char* kOptionsNote =
    "Options take --opt VALUE or --opt=VALUE; \"--\" ends the options.\n"
    "Exit status: 0 done, 1 failed (the reason on stderr), 2 bad usage, 130 interrupted.\n";

// Built from the command table, so a new row appears in the usage by itself.
std::string Usage() {
    std::string text = "usage:\n";
    for (const Command& c : kCommands)
        text += "  pkgtool " + std::string(c.name) + " " + std::string(c.synopsis) + "\n";
    text += "  pkgtool --version | -h | --help\n  pkgtool COMMAND --help\n";
    return text + kOptionsNote;
}

std::string CommandHelp(const Command& c) {
    return "usage: pkgtool " + std::string(c.name) + " " + std::string(c.synopsis) + "\n" +
           std::string(c.help) + kOptionsNote;
}

// The command's operands and options; nullopt when it asked for its help (printed here).
std::optional<Arguments> Parse(const Command& c, char** first, char** last) {
    Arguments args{std::string(c.name), {}, {}};
    const std::string name(c.name);
    bool optionsEnded = false;
    for (char** a = first; a != last; ++a) {
        std::string arg = *a;
        // A lone "-" counts as an operand. Other words with a leading dash are options until "--"
        // has been seen, so a file named "-x" has to come after it.
        if (optionsEnded || arg == "-" || !arg.starts_with("-")) {
            args.operands.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        // Takes effect as soon as it is reached, before the operands are counted, so "build
        // --help" works without any. A bad option standing earlier is still reported first.
        if (arg == "--help" || arg == "-h") {
            std::cout << CommandHelp(c);
            return std::nullopt;
        }
        std::optional<std::string> value;
        // Splits at the first '=', so the value may hold more of them: "--sign-key=a=b" gives
        // "a=b". Done before the lookup below, which needs the bare name.
        if (const auto eq = arg.find('='); arg.starts_with("--") && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg.resize(eq);
        }
        if (std::find(c.options.begin(), c.options.end(), arg) == c.options.end())
            throw UsageError(name, name + ": unknown option " + arg);
        if (!value) {
            // The end is tested first, so a[1] is read only when there is another word. A next
            // word with two dashes is taken for an option, not a value, while "--version -5"
            // passes; the '=' form can give a value that starts with "--".
            if (a + 1 == last || std::string_view(a[1]).starts_with("--"))
                throw UsageError(name, arg + " needs a value");
            // Moves the loop past the value, which would otherwise be read again as an operand.
            value = *++a;
        }
        // Catches "--format=" as well as an empty word after the option.
        if (value->empty()) throw UsageError(name, arg + " needs a value");
        if (args.options.count(arg)) throw UsageError(name, arg + " is given twice");
        args.options[arg] = *value;
    }
    // With one operand, sign reports "sign takes KEY_FILE FILE (1 given)".
    if (args.operands.size() != c.operands.size()) {
        std::string wanted;
        for (const auto operand : c.operands)
            wanted += " " + std::string(operand);
        throw UsageError(name, name + " takes" + wanted + " (" +
                                   std::to_string(args.operands.size()) + " given)");
    }
    return args;
}

// Handles the tool's own options first, then finds the command, parses what follows its name and
// runs it. An empty command in a UsageError points the hint at the general help.
int Run(int argc, char** argv) {
    if (argc < 2) throw UsageError("", "no command given");
    const std::string command = argv[1];
    if (command == "-h" || command == "--help") {
        std::cout << Usage();
        return 0;
    }
    if (command == "--version") {
        if (argc > 2) throw UsageError("", "--version takes nothing after it");
        std::cout << "pkgtool " << KEEL_VERSION << "\n";
        return 0;
    }
    // The match is exact, with no abbreviations and no change of case.
    const auto c = std::find_if(std::begin(kCommands), std::end(kCommands),
                                [&](const Command& k) { return k.name == command; });
    if (c == std::end(kCommands)) {
        throw UsageError(
            "", (command.starts_with("-") ? "unknown option " : "unknown command ") + command);
    }
    // No arguments means Parse has already printed the help, which counts as success.
    auto args = Parse(*c, argv + 2, argv + argc);
    return args ? c->run(*args) : 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Installed before any work starts, so an interrupt at any later point ends with the message
    // and status 130, for SIGTERM too.
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
    try {
        // UsageError derives from std::runtime_error, so its handler has to stand before the
        // general one, or bad usage would end in status 1.
        return Run(argc, argv);
    } catch (const UsageError& e) {
        // For build the hint is "Try 'pkgtool build --help'."; with no command it is "Try 'pkgtool
        // --help'."
        std::cerr << "pkgtool: " << e.what() << "\nTry 'pkgtool "
                  << (e.command.empty() ? "" : e.command + " ") << "--help'.\n";
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "pkgtool: " << e.what() << "\n";
        return 1;
    }
}
