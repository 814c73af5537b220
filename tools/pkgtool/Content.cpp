/*
 * Turns a content folder into engine packages and handles the Ed25519 keys that sign their
 * modules. ScanContent finds the package folders and lists their files and dependencies; AddAssets
 * then passes one such package to a PackageWriter, where the ending of a file name decides whether
 * it becomes a template, a texture with sprites or plain data. With a seed it also signs modules
 * and stores the signatures beside them. Problems that stop the work are thrown as exceptions,
 * while warnings go to stderr. The functions share no state beyond what the caller passes from one
 * to the next.
 */
#include "Content.h"

#include "PngImage.h"

#include <nettle/eddsa.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <stdexcept>

#include "engine/AsciiCase.h"
#include "engine/FileWrite.h"
#include "engine/Hex.h"
#include "engine/bundle/BundleCache.h"
#include "engine/detail/JsonDepth.h"
#include "engine/package/PackageName.h"

namespace fs = std::filesystem;

namespace keel::pkgtool {

namespace {

// The size is compared first because the subtraction is unsigned and would wrap for a string
// shorter than the tail. Case counts: "ICON.PNG" does not end with ".png".
bool EndsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Cuts by length alone and does not look at the text, so the caller must know that s ends with
// tail: "icon.png.sprites.json" without ".sprites.json" is "icon.png".
std::string Strip(const std::string& s, const std::string& tail) {
    return s.substr(0, s.size() - tail.size());
}

std::string Trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r\n");
    // Text of nothing but blanks has to leave here, since substr throws when it starts at npos.
    // The "\r" in the set also makes lines from files with Windows line ends come out clean.
    if (a == std::string::npos) return {};
    size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

// Compared with the whole path inside the package, so it is special only at the top of a package
// folder; one in a subfolder is packed like other files.
constexpr const char* kDepsFile = "package.deps";

// A PAM (P7, RGB_ALPHA or RGB) or binary PPM (P6) image, rows top first, maxval 255.
struct Image {
    int width = 0, height = 0;
    std::vector<engine::Color32> pixels;  // row 0 at the bottom
};

// Parses the header into four numbers and leaves pos on the first pixel byte; both formats then
// share the checks and the copy. The whole file is kept in a string so that the header can be
// searched as text, which zero bytes in the pixels do not disturb.
Image ReadImage(const std::string& path) {
    auto bytes = ReadBinary(path);
    std::string text(bytes.begin(), bytes.end());
    size_t pos = 0;
    // Declared to return an Image so that it can stand in a return statement; it always throws.
    auto fail = [&](const std::string& why) -> Image {
        throw std::runtime_error(path + ": " + why);
    };
    // -1 means not given. A header that leaves out a field, or has a word where atoi expects a
    // number and so yields 0, is then refused by the range check below.
    int width = -1, height = -1, depth = -1, maxval = -1;
    if (text.rfind("P7\n", 0) == 0) {
        pos = 3;
        for (;;) {
            size_t end = text.find('\n', pos);
            if (end == std::string::npos) return fail("PAM header has no ENDHDR");
            std::string line = Trim(text.substr(pos, end - pos));
            // Moved on before the line is looked at, so that at ENDHDR pos already stands on the
            // first byte of the pixels.
            pos = end + 1;
            if (line == "ENDHDR") break;
            if (line.empty() || line[0] == '#') continue;
            std::istringstream in(line);
            std::string key, value;
            in >> key >> value;
            // Other keys, such as TUPLTYPE, are passed over: whether there is an alpha channel
            // follows from DEPTH alone.
            if (key == "WIDTH") width = std::atoi(value.c_str());
            if (key == "HEIGHT") height = std::atoi(value.c_str());
            if (key == "DEPTH") depth = std::atoi(value.c_str());
            if (key == "MAXVAL") maxval = std::atoi(value.c_str());
        }
    } else if (text.rfind("P6", 0) == 0) {
        std::istringstream in(text);
        std::string magic;
        in >> magic >> width >> height >> maxval;
        // One whitespace byte separates maxval from the pixels, and the extraction above leaves it
        // unread. Exactly one is taken, because the first pixel bytes may themselves have the
        // value of a blank.
        in.get();
        pos = static_cast<size_t>(in.tellg());
        depth = 3;
    } else {
        return fail("not a PAM (P7) or PPM (P6) image");
    }
    // The limit on the sides also bounds the sizes computed next: at most 16384 * 16384 * 4 bytes,
    // which is 1 GiB and fits a size_t.
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384 || maxval != 255 ||
        (depth != 3 && depth != 4))
        return fail("unsupported image (needs 8-bit RGB or RGBA, at most 16384 pixels a side)");
    size_t need =
        static_cast<size_t>(width) * static_cast<size_t>(height) * static_cast<size_t>(depth);
    if (text.size() - pos < need) return fail("image data is truncated");
    Image img{width, height, {}};
    img.pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    const auto* p = reinterpret_cast<const uint8_t*>(text.data() + pos);
    for (int row = 0; row < height; ++row) {
        for (int x = 0; x < width; ++x) {
            const uint8_t* px = p + (static_cast<size_t>(row) * width + x) * depth;
            // The file starts with the top row and the image with the bottom one, so rows are
            // mirrored: with a height of 3, file row 0 goes to row 2. Pixels without an alpha byte
            // become opaque.
            img.pixels[static_cast<size_t>(height - 1 - row) * width + x] =
                engine::Color32(px[0], px[1], px[2], depth == 4 ? px[3] : 255);
        }
    }
    return img;
}

}  // namespace

std::vector<uint8_t> ReadBinary(const std::string& path) {
    std::error_code ec;
    std::ifstream in(path, std::ios::binary);
    // The check for a regular file is needed besides the stream's state, because opening a folder
    // can succeed on Linux and would then read as empty. With the error code a missing path gives
    // false instead of another exception, so both end in the same message.
    if (!fs::is_regular_file(path, ec) || !in) throw std::runtime_error("cannot read " + path);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteBinary(const std::string& path, const std::vector<uint8_t>& bytes, bool privateFile) {
    std::error_code ec;
    // A bare file name has no parent to create. An error in creating the folders is not reported
    // here; the write below then has no folder to write into.
    if (fs::path(path).has_parent_path()) fs::create_directories(fs::path(path).parent_path(), ec);
    // Mode 0600 leaves a private file readable by its owner alone; others get 0644.
    engine::WriteFileAtomically(path, bytes, privateFile ? 0600 : 0644);
}

// Folders come from the file system in no fixed order, so both the packages and the files in each
// are sorted: the same content gives the same list on every machine.
std::vector<ContentPackage> ScanContent(const std::string& contentDir) {
    std::error_code ec;
    if (!fs::is_directory(contentDir, ec))
        throw std::runtime_error(contentDir + " is not a folder");
    std::vector<ContentPackage> out;
    std::set<std::string> names;
    for (auto& item : fs::directory_iterator(contentDir)) {
        std::string folder = item.path().filename().string();
        if (!item.is_directory() || !EndsWith(folder, "_p")) {
            // Only folders named like packages are packages; say what is left out.
            std::cerr << "pkgtool: warning: skipped " << item.path().string()
                      << (item.is_directory() ? " (a package folder's name ends in \"_p\")"
                                              : " (not a package folder)")
                      << "\n";
            continue;
        }
        ContentPackage pkg;
        // The lower-case name is what is checked and stored, while the folder keeps its spelling
        // on disk. "Ui_p" and "ui_p" can lie side by side on a case-sensitive file system and
        // would become one package, hence the check for duplicates below.
        pkg.name = engine::AsciiLower(folder);
        if (!engine::IsValidPackageName(pkg.name))
            throw std::runtime_error("bad package folder name: " + folder);
        if (!names.insert(pkg.name).second)
            throw std::runtime_error("two package folders are named " + pkg.name);
        // Absolute, so that AddAssets can still open the files if the working directory changes in
        // between.
        pkg.folder = fs::absolute(item.path()).string();
        for (auto& f : fs::recursive_directory_iterator(item.path())) {
            // This test follows links, so a link to a file is packed with the file's content. The
            // iterator does not enter linked folders by default.
            if (!f.is_regular_file()) continue;
            // Named after the path in the content, not after where a link points.
            std::string rel = f.path().lexically_relative(item.path()).generic_string();
            bool hidden = false;
            // A dot at the start of any part hides the file, so ".git/config" and "art/.tmp/a.png"
            // are left out as well as ".hidden".
            for (auto& part : fs::path(rel))
                if (part.string().starts_with(".")) hidden = true;
            if (hidden) continue;
            if (rel == kDepsFile) {
                std::ifstream in(f.path());
                std::string line;
                while (std::getline(in, line)) {
                    line = Trim(line);
                    if (line.empty() || line[0] == '#') continue;
                    // Lower-cased like the package names themselves, so a dependency can be
                    // written with the folder's spelling and still match.
                    pkg.dependencies.push_back(engine::AsciiLower(line));
                }
                continue;
            }
            pkg.files.push_back(rel);
        }
        std::sort(pkg.files.begin(), pkg.files.end());
        out.push_back(std::move(pkg));
    }
    std::sort(out.begin(), out.end(),
              [](const ContentPackage& a, const ContentPackage& b) { return a.name < b.name; });
    return out;
}

// Each file takes the first branch that fits and leaves with continue; what reaches the end is
// stored as plain data. The order matters: the sidecar and template endings must be tested before
// that, or those files would be packed as text. Without a seed no signatures are made.
void AddAssets(const ContentPackage& package, engine::PackageWriter& writer,
               const std::optional<std::vector<uint8_t>>& seed) {
    std::set<std::string> files(package.files.begin(), package.files.end());
    for (const std::string& rel : package.files) {
        // source is the place on disk, used for reading and in messages; path is the name inside
        // the package and starts with the package's name.
        const std::string source = package.folder + "/" + rel;
        const std::string path = package.name + "/" + rel;
        if (EndsWith(rel, ".sprites.json")) {
            const std::string image = Strip(rel, ".sprites.json");
            // A sidecar is named after the full file name of its image: "icon.png.sprites.json"
            // needs "icon.png". It is read only when its image is, so one without an image would
            // otherwise drop its sprites without a word.
            if (!files.count(image))
                throw std::runtime_error(source + ": no image " + image + " beside it");
            continue;  // read with its image
        }
        if (EndsWith(rel, ".sig") && seed && files.count(Strip(rel, ".sig"))) {
            continue;  // replaced by the signature made now
        }
        if (EndsWith(rel, ".template.json")) {
            auto bytes = ReadBinary(source);
            try {
                writer.AddTemplate(
                    Strip(path, ".template.json"),
                    std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
            } catch (const std::exception& e) {
                // The writer is given only the package path, so the file on disk is put in front
                // of its message here.
                throw std::runtime_error(source + ": " + e.what());
            }
            continue;
        }
        if (EndsWith(rel, ".pam") || EndsWith(rel, ".ppm") || EndsWith(rel, ".png")) {
            Image img;
            if (EndsWith(rel, ".png")) {
                PngTexture png = ReadPngTexture(source);
                img = Image{png.width, png.height, std::move(png.pixels)};
            } else {
                img = ReadImage(source);
            }
            const std::string sidecar = rel + ".sprites.json";
            bool readable = false;
            nlohmann::json sprites = nlohmann::json::array();
            if (files.count(sidecar)) {
                auto text = ReadBinary(package.folder + "/" + sidecar);
                auto doc = engine::detail::ParseJsonBounded<nlohmann::json>(
                    std::string_view(reinterpret_cast<const char*>(text.data()), text.size()),
                    false);
                // Text that does not parse arrives as a discarded value. Arrays and plain values
                // are refused too, because value() below throws a type error on anything but an
                // object.
                if (doc.is_discarded() || !doc.is_object())
                    throw std::runtime_error(source + ".sprites.json is not a JSON object");
                readable = doc.value("readable", false);
                if (doc.contains("sprites")) sprites = doc.at("sprites");
            }
            // The three image endings are all four characters long, so the last four of rel are
            // the one to remove: "ui_p/icon.png" is stored as "ui_p/icon". The returned index ties
            // the sprites below to this texture.
            size_t tex = writer.AddTexture(Strip(path, rel.substr(rel.size() - 4)), img.width,
                                           img.height, img.pixels, readable);
            for (const auto& s : sprites) {
                if (!s.is_object() || !s.contains("name") || !s.at("name").is_string())
                    throw std::runtime_error(source + ".sprites.json: a sprite needs a name");
                // Without a rect the sprite covers the whole image.
                auto rect = s.value("rect", std::vector<float>{0, 0, static_cast<float>(img.width),
                                                               static_cast<float>(img.height)});
                // The pivot is in pixels from the rect's own corner and defaults to its middle: a
                // rect 64 wide and 32 high gives (32, 16). The size is tested before indexing
                // because a rect of the wrong length is only refused further down.
                auto pivot =
                    s.value("pivot", std::vector<float>{rect.size() == 4 ? rect[2] / 2 : 0,
                                                        rect.size() == 4 ? rect[3] / 2 : 0});
                auto border = s.value("border", std::vector<float>{0, 0, 0, 0});
                if (rect.size() != 4 || pivot.size() != 2 || border.size() != 4)
                    throw std::runtime_error(source +
                                             ".sprites.json: rect [x,y,w,h], pivot [x,y], border "
                                             "[left,bottom,right,top]");
                for (float b : border) {
                    // Written as a negation so that NaN, for which b >= 0 is false, is refused as
                    // well.
                    if (!(b >= 0))
                        throw std::runtime_error(source + ".sprites.json: a border is negative");
                }
                // Left and right share the width, bottom and top the height. On a sprite 10 wide,
                // borders of 6 and 5 are refused, while 5 and 5 just fit.
                if (border[0] + border[2] > rect[2] || border[1] + border[3] > rect[3])
                    throw std::runtime_error(source +
                                             ".sprites.json: borders wider than their sprite");
                writer.AddSprite(tex, s.at("name").get<std::string>(),
                                 engine::Rect(rect[0], rect[1], rect[2], rect[3]),
                                 engine::Vector2(pivot[0], pivot[1]),
                                 engine::Vector4(border[0], border[1], border[2], border[3]));
            }
            continue;
        }
        // The .bytes and .txt endings only mark a file as data and are dropped: "rules.json.txt"
        // is stored as "rules.json". Other files keep their full name.
        std::string assetPath = path;
        if (EndsWith(rel, ".bytes"))
            assetPath = Strip(path, ".bytes");
        else if (EndsWith(rel, ".txt"))
            assetPath = Strip(path, ".txt");
        auto bytes = ReadBinary(source);
        writer.AddText(assetPath, std::span<const uint8_t>(bytes));
        if (!seed && EndsWith(engine::AsciiLower(assetPath), ".so") && !files.count(rel + ".sig"))
            std::cerr << "pkgtool: warning: module " << assetPath
                      << " is not signed (no --sign-key): the launcher refuses to load it\n";
        // Goes by the stored name in lower case, so "Mod.SO" and "mod.so.bytes" are signed too.
        // The signature covers exactly the bytes stored above; a later change to them would make
        // it invalid.
        if (seed && EndsWith(engine::AsciiLower(assetPath), ".so")) {
            auto sig = Sign(*seed, bytes);
            writer.AddText(assetPath + ".sig", std::span<const uint8_t>(sig));
        }
    }
}

// The public key follows from the seed, so the seed is all that has to be kept. The library reads
// it through a bare pointer, so it must hold ED25519_KEY_SIZE (32) bytes, the size ReadKeyFile
// returns.
std::vector<uint8_t> PublicKeyOf(const std::vector<uint8_t>& seed) {
    std::vector<uint8_t> pub(ED25519_KEY_SIZE);
    ed25519_sha512_public_key(pub.data(), seed.data());
    return pub;
}

// The library wants the public key besides the seed, so it is derived anew on each call. Ed25519
// uses no random numbers in signing: the same seed and message give the same 64 bytes, and
// repeated builds do not differ here.
std::vector<uint8_t> Sign(const std::vector<uint8_t>& seed, const std::vector<uint8_t>& message) {
    auto pub = PublicKeyOf(seed);
    std::vector<uint8_t> sig(ED25519_SIGNATURE_SIZE);
    ed25519_sha512_sign(pub.data(), seed.data(), message.size(), message.data(), sig.data());
    return sig;
}

// Writes the form that ReadKey expects: a first line that names the kind of key and a second with
// its hex digits. For a private key the returned text contains the secret itself.
std::string KeyFileText(KeyKind kind, const std::vector<uint8_t>& key) {
    return std::string(kind == KeyKind::Private ? kPrivateKeyHeader : kPublicKeyHeader) + "\n" +
           Hex(key) + "\n";
}

namespace {

// The 32 bytes of a key file of the given kind; the other kind, or a file that does not say,
// is refused with what to use instead.
std::vector<uint8_t> ReadKey(const std::string& path, KeyKind kind) {
    auto bytes = ReadBinary(path);
    const std::string text(bytes.begin(), bytes.end());
    const auto newline = text.find('\n');
    const std::string first = Trim(text.substr(0, newline));
    // Without a line break the first line is the whole file and the digits are empty. The case is
    // needed because npos + 1 wraps to 0 and would take the header itself for the digits.
    const std::string digits = newline == std::string::npos ? "" : Trim(text.substr(newline + 1));
    const bool isPrivate = first.starts_with("keel private key");
    const bool isPublic = first.starts_with("keel public key");
    // Both kinds hold 32 bytes in hex, so the bytes cannot tell them apart. Without the header a
    // public key would pass as a seed and sign with a key that nobody expects.
    if (kind == KeyKind::Private && isPublic)
        throw std::runtime_error(path +
                                 " is a public key file; signing takes the private key "
                                 "(the file keygen wrote without .pub)");
    if (kind == KeyKind::Public && isPrivate)
        throw std::runtime_error(path + " is a private key file; verifying takes the public key (" +
                                 path + ".pub)");
    if (!isPrivate && !isPublic)
        throw std::runtime_error(
            path + " is not a key file of pkgtool keygen (its first line names the key: \"" +
            (kind == KeyKind::Private ? kPrivateKeyHeader : kPublicKeyHeader) + "\")");
    // The buffer is sized beforehand, and that size sets how many digits are needed: 32 bytes are
    // 64 digits.
    std::vector<uint8_t> key(ED25519_KEY_SIZE);
    if (!engine::ParseHexInto(digits, key))
        throw std::runtime_error(path + ": the key is not 64 hex digits on its second line");
    return key;
}

}  // namespace

// Returns the seed in the form that AddAssets, Sign and PublicKeyOf take.
std::vector<uint8_t> ReadKeyFile(const std::string& path) {
    return ReadKey(path, KeyKind::Private);
}

std::vector<uint8_t> ReadPublicKeyFile(const std::string& path) {
    return ReadKey(path, KeyKind::Public);
}

std::string Hex(const std::vector<uint8_t>& bytes) {
    return engine::ToHex(bytes);
}

}  // namespace keel::pkgtool
