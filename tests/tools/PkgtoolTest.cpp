// pkgtool run as a program on a small content folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <thread>

#include "PkgtoolRun.h"
#include "engine/module/ModuleLoader.h"
#include "engine/package/Crc32.h"
#include "engine/package/DependencyManifest.h"
#include "engine/package/Package.h"
#include "engine/sprite/Sprite.h"
#include "engine/template/Template.h"
#include "support/ServicesFixture.h"

#ifdef KEEL_PKGTOOL

namespace keel::engine_services_test {
namespace {

// The first line of a public key file, compared word for word in the key file test below.
constexpr const char* kPublicKeyHeader =
    "keel public key (Ed25519): its digits are the setting module.publicKey";

// Reads a whole file as a string, so that tests can search it and print it on failure.
std::string Text(const std::string& path) {
    auto b = ReadFile(path);
    return std::string(b.begin(), b.end());
}

// Gives each test a fresh content folder with four packages, one folder that is not a package, and
// a key pair from keygen. The tests change the content, run pkgtool on it and check the exit
// status, the printed text and the files written.
class PkgtoolTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A comment line and one dependency. This edge from ui_p to common_p is what the package
        // order, the dependency manifest and the cycle case rely on.
        WriteText(content + "/ui_p/package.deps", "# needs the common package\ncommon_p\n");
        // A picture of two RGBA pixels: 2 x 1 x 4 channels make the eight bytes after the header.
        WriteText(content + "/ui_p/atlas.pam",
                  "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n"
                  "\x01\x02\x03\x04\x05\x06\x07\x08");
        // Each sprite covers one pixel, the left one at x 0 and the right one at x 1.
        WriteText(
            content + "/ui_p/atlas.pam.sprites.json",
            R"({"sprites":[{"name":"left","rect":[0,0,1,1]},{"name":"right","rect":[1,0,1,1],"pivot":[0,0]}]})");
        WriteText(content + "/ui_p/Notes.txt", "notes");
        WriteText(content + "/common_p/strings.json", R"({"hi":"hello"})");
        WriteText(content + "/prefab_p/Canvas.template.json", R"({"name":"Canvas"})");
        // A real built module, stored with .bytes after its name; the tests load it back as
        // game.so.
        WriteFile(content + "/scripts_p/game.so.bytes", ReadFile(KEEL_TEST_MODULE_PATH));
        WriteText(content + "/scripts_p/MyScripts.dll.bytes", "image");
        // The name lacks the _p ending the packages have, so a build is expected to skip the
        // folder and warn about it.
        WriteText(content + "/not_a_package/x.txt", "ignored");
        auto key = Pkgtool("keygen " + (dir / "key"));
        // A fatal failure here keeps the test body from running, so no test goes on without its
        // keys.
        ASSERT_EQ(key.code, 0) << key.text;
        // keygen prints the public key first: 32 bytes as 64 hex digits.
        publicKey = key.text.substr(0, 64);
    }
    TempFolder dir;
    // Initialised from `dir`, which therefore has to be declared before it.
    std::string content = dir / "content";
    std::string publicKey;
};

TEST_F(PkgtoolTest, BuildWritesPackagesManifestAndDependencyPackage) {
    auto built = Pkgtool("build " + content + " " + (dir / "out") + " --version 5 --sign-key " +
                         (dir / "key"));
    ASSERT_EQ(built.code, 0) << built.text;

    const std::string manifest = Text(dir / "out/UpdateManifest.txt");
    // One manifest entry in its exact spelling: fixed key order, no spaces, a hash of 32
    // lower-case hex digits and bare numbers for CRC and size.
    const std::string item =
        R"re("[a-z_]+":\{"Name":"[a-z_]+","Hash":"[0-9a-f]{32}","CRC":[0-9]+,"Size":[0-9]+\})re";
    // regex_match has to cover the whole text, so a trailing comma, a line break or an additional
    // field fails the test. The pattern asks for one item, then any number of items that each
    // start with a comma.
    EXPECT_TRUE(std::regex_match(manifest, std::regex(R"re(\{"Version":5,"Items":\{)re" + item +
                                                      "(," + item + R"re()*\}\})re")))
        << manifest;
    // Every package after the packages it needs.
    EXPECT_LT(manifest.find("\"common_p\""), manifest.find("\"ui_p\""));
    // The dependency package is written next to the others under the name AssetBundles, but the
    // update manifest does not list it.
    EXPECT_EQ(manifest.find("AssetBundles"), std::string::npos);
    for (const char* name : {"common_p", "prefab_p", "scripts_p", "ui_p"}) {
        auto bytes = ReadFile(dir / "out/AssetBundles/" + name);
        // The expected entry is computed from the package file on disk, so hash, CRC and size have
        // to describe the finished file, not the content that went into it.
        std::string entry = std::string("\"") + name + "\":{\"Name\":\"" + name + "\",\"Hash\":\"" +
                            engine::Hash128::Compute(bytes).ToString() +
                            "\",\"CRC\":" + std::to_string(engine::Crc32(bytes)) +
                            ",\"Size\":" + std::to_string(bytes.size()) + "}";
        EXPECT_NE(manifest.find(entry), std::string::npos) << name;
    }
    EXPECT_FALSE(fs::exists(dir / "out/AssetBundles/not_a_package"));

    // The dependency package carries the name of its folder and holds the manifest as an asset.
    auto deps = engine::Package::LoadFromFile(dir / "out/AssetBundles/AssetBundles");
    EXPECT_EQ(deps->name(), "AssetBundles");
    auto m = deps->LoadAsset<engine::DependencyManifest>("AssetBundleManifest");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->GetAllDependencies("ui_p"), std::vector<std::string>{"common_p"});

    auto ui = engine::Package::LoadFromFile(dir / "out/AssetBundles/ui_p");
    // Asset names are in lower case, prefixed with the package and without extension, so Notes.txt
    // becomes ui_p/notes. The expected order matches the byte order of the file names, where 'N'
    // comes before 'a'. Neither package.deps nor the sprite side file shows up as an asset.
    EXPECT_EQ(ui->GetAllAssetNames(), (std::vector<std::string>{"ui_p/notes", "ui_p/atlas"}));
    // The sprites are sub-assets of their texture and come back in the order of the side file.
    auto sprites = ui->LoadAssetWithSubAssets<engine::Sprite>("ui_p/atlas");
    ASSERT_EQ(sprites.size(), 2u);
    EXPECT_EQ(sprites[1]->name(), "right");
    EXPECT_EQ(sprites[0]->texture()->width(), 2);

    auto prefab = engine::Package::LoadFromFile(dir / "out/AssetBundles/prefab_p");
    // The whole .template.json ending goes, not just .json, and Canvas is looked up in lower case.
    EXPECT_TRUE(prefab->LoadAsset<engine::Template>("prefab_p/canvas"));

    auto scripts = engine::Package::LoadFromFile(dir / "out/AssetBundles/scripts_p");
    auto code = scripts->LoadAsset<engine::TextAsset>("game.so");
    auto sig = scripts->LoadAsset<engine::TextAsset>("game.so.sig");
    ASSERT_TRUE(code && sig);
    std::vector<uint8_t> pub;
    // Two hex digits make one byte ("0a" gives 10), so the 64 digits become the 32 bytes of an
    // Ed25519 public key.
    for (size_t i = 0; i < 64; i += 2)
        pub.push_back(static_cast<uint8_t>(std::stoi(publicKey.substr(i, 2), nullptr, 16)));
    // Checked with the engine's own loader rather than with pkgtool, so the signature in the
    // package has to suit the code that loads modules.
    EXPECT_TRUE(engine::ModuleLoader::VerifySignature(code->bytes(), sig->bytes(), pub));
    EXPECT_TRUE(scripts->LoadAsset<engine::TextAsset>("MyScripts.dll"));
    // The .dll image is packed without a signature, even though the build was given a key.
    EXPECT_FALSE(scripts->LoadAsset<engine::TextAsset>("MyScripts.dll.sig"));

    // The same content builds to the same bytes.
    ASSERT_EQ(Pkgtool("build " + content + " " + (dir / "again") + " --version 5 --sign-key " +
                      (dir / "key"))
                  .code,
              0);
    // Package hashes go into the manifest, so a build that varied from run to run would make
    // unchanged packages look changed.
    for (const char* f : {"UpdateManifest.txt", "AssetBundles/ui_p", "AssetBundles/scripts_p",
                          "AssetBundles/AssetBundles"})
        EXPECT_EQ(ReadFile(dir / "out/" + f), ReadFile(dir / "again/" + f)) << f;

    // The listing separates its columns with tabs; a sprite appears under its texture's name, with
    // its own name in brackets.
    auto listed = Pkgtool("list " + (dir / "out/AssetBundles/ui_p"));
    EXPECT_EQ(listed.code, 0);
    EXPECT_NE(listed.text.find("package ui_p"), std::string::npos);
    EXPECT_NE(listed.text.find("Texture\tui_p/atlas"), std::string::npos) << listed.text;
    EXPECT_NE(listed.text.find("Sprite\tui_p/atlas\t(sub-asset right)"), std::string::npos);
}

TEST_F(PkgtoolTest, ALinkedFileIsPackedUnderTheLinksName) {
    // Content trees link shared art and texts in from elsewhere, or give a file a second name:
    // the asset is named after the link, wherever the link points.
    WriteText(dir / "shared/Legal.txt", "legal");
    struct Case {
        const char* what;
        std::string target;
        std::string link;
        std::string asset;
    };
    // The second link has a name unlike its target's: a tool that followed the link before naming
    // the asset would produce ui_p/notes again and no ui_p/readme.
    const Case cases[] = {
        {"a file outside the content", dir / "shared/Legal.txt", "legal.txt", "ui_p/legal"},
        {"a second name inside the package", content + "/ui_p/Notes.txt", "readme.txt",
         "ui_p/readme"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::create_symlink(c.target, content + "/ui_p/" + c.link);
        auto built = Pkgtool("build " + content + " " + (dir / "out") + " --version 1");
        ASSERT_EQ(built.code, 0) << built.text;
        auto ui = engine::Package::LoadFromFile(dir / "out/AssetBundles/ui_p");
        ASSERT_TRUE(ui);
        auto text = ui->LoadAsset<engine::TextAsset>(c.asset);
        ASSERT_TRUE(text) << "no " << c.asset << " in "
                          << ::testing::PrintToString(ui->GetAllAssetNames());
        // The target's file name tells which text to expect: Notes.txt was written with "notes",
        // the shared file with "legal".
        EXPECT_EQ(text->text(), c.target.ends_with("Notes.txt") ? "notes" : "legal");
        EXPECT_TRUE(ui->LoadAsset<engine::TextAsset>("ui_p/notes")) << "the linked-to file stays";
        // Removes the link itself, not the file it points to, so the next case starts with only
        // its own link in the package.
        fs::remove(content + "/ui_p/" + c.link);
        fs::remove_all(dir / "out");
    }
}

TEST_F(PkgtoolTest, BuildWarnsAboutWhatALauncherWouldMiss) {
    // A folder with the package ending but no files, for the empty package warning.
    fs::create_directories(content + "/empty_p");
    struct Case {
        const char* what;
        std::string args;
        std::string warning;
        bool warned;
    };
    // These are warnings, so each build still has to exit with 0. The last case turns the check
    // round: with a key given, the unsigned module warning must be absent.
    const Case cases[] = {
        {"a skipped folder", "", "warning: skipped " + content + "/not_a_package", true},
        {"an empty package", "", "warning: package empty_p is empty", true},
        {"an unsigned module", "", "module scripts_p/game.so is not signed", true},
        {"a signed module", " --sign-key=" + (dir / "key"), "is not signed", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Options are written as --name=value here, while the other tests put the value in a word
        // of its own; both forms have to work. The output folder is kept between cases, so later
        // builds write over an earlier one.
        auto built = Pkgtool("build " + content + " " + (dir / "out") + " --version=1" + c.args);
        ASSERT_EQ(built.code, 0) << built.text;
        EXPECT_EQ(built.text.find(c.warning) != std::string::npos, c.warned) << built.text;
    }
    for (const char* flag : {"--help", "-h", "--version"}) {
        auto r = Pkgtool(std::string(flag) + " 2>/dev/null");
        EXPECT_EQ(r.code, 0) << flag;
        EXPECT_FALSE(r.text.empty()) << flag << ": on stdout";
    }
    // Status 2 stands for a wrong command line; content that cannot be built gives 1, as the
    // failure test below expects.
    EXPECT_EQ(Pkgtool("frobnicate").code, 2);
}

TEST_F(PkgtoolTest, DiffListsWhatChangedAndWhatToDownload) {
    // Version 1 is the fixture's content as it stands. Before version 2, one package is changed,
    // one removed and one added, while ui_p and scripts_p stay as they were.
    ASSERT_EQ(Pkgtool("build " + content + " " + (dir / "v1") + " --version 1").code, 0);
    WriteText(content + "/common_p/strings.json", R"({"hi":"hey"})");
    fs::remove_all(content + "/prefab_p");
    WriteText(content + "/new_p/a.txt", "a");
    ASSERT_EQ(Pkgtool("build " + content + " " + (dir / "v2") + " --version 2").code, 0);
    auto d =
        Pkgtool("diff " + (dir / "v1/UpdateManifest.txt") + " " + (dir / "v2/UpdateManifest.txt"));
    ASSERT_EQ(d.code, 0) << d.text;
    // Sizes are taken from the version 2 files, since those are what would be downloaded.
    auto size = [&](const char* name) {
        return std::to_string(fs::file_size(dir / "v2/AssetBundles/" + name));
    };
    EXPECT_NE(d.text.find("changed\tcommon_p\t" + size("common_p")), std::string::npos) << d.text;
    EXPECT_NE(d.text.find("added\tnew_p\t" + size("new_p")), std::string::npos) << d.text;
    EXPECT_NE(d.text.find("removed\tprefab_p"), std::string::npos) << d.text;
    // ui_p depends on the changed common_p, yet a change in a dependency does not make the package
    // itself count as changed.
    EXPECT_EQ(d.text.find("ui_p"), std::string::npos) << "unchanged packages are not listed";
    // The download is the changed package plus the added one, hence two packages; the removed one
    // adds nothing.
    long long total = std::stoll(size("common_p")) + std::stoll(size("new_p"));
    EXPECT_NE(d.text.find("download\t" + std::to_string(total) + " bytes in 2 packages"),
              std::string::npos)
        << d.text;
}

TEST_F(PkgtoolTest, BadContentAndArgumentsFailClearly) {
    struct Case {
        const char* what;
        // Run just before its command, so each case damages the content only for its own turn.
        std::function<void()> arrange;
        std::string args;
        const char* message;
    };
    const std::string out = dir / "bad";
    // The cycle arises because ui_p already needs common_p, and the case makes common_p need ui_p.
    // The bad key file is the content folder, which cannot be read as a file, and keygen is
    // pointed at the key SetUp already wrote.
    Case cases[] = {
        {"unknown dependency", [&] { WriteText(content + "/common_p/package.deps", "ghost_p"); },
         "build " + content + " " + out + " --version 1", "unknown package ghost_p"},
        {"cycle", [&] { WriteText(content + "/common_p/package.deps", "ui_p"); },
         "build " + content + " " + out + " --version 1", "cycle"},
        {"bad template", [&] { WriteText(content + "/prefab_p/x.template.json", "{"); },
         "build " + content + " " + out + " --version 1", "x.template.json"},
        {"template nested too deep",
         [&] {
             // An array nested 100000 deep is well-formed JSON, so the refusal has to come from a
             // depth limit and be reported as an ordinary error with status 1.
             WriteText(content + "/prefab_p/x.template.json", R"({"name":"x","extra":)" +
                                                                  std::string(100000, '[') +
                                                                  std::string(100000, ']') + "}");
         },
         "build " + content + " " + out + " --version 1", "nested deeper than"},
        {"bad key file", [] {},
         "build " + content + " " + out + " --version 1 --sign-key " + content, "cannot read"},
        {"keygen over a file", [] {}, "keygen " + (dir / "key"), "not overwritten"},
        {"list of a non-package", [] {}, "list " + (content + "/ui_p/Notes.txt"), "not a package"},
    };
    for (auto& c : cases) {
        c.arrange();
        auto r = Pkgtool(c.args);
        EXPECT_EQ(r.code, 1) << c.what << ": " << r.text;
        EXPECT_NE(r.text.find(c.message), std::string::npos) << c.what << ": " << r.text;
        // Puts the content back in order for the next case. Removing a file that does not exist is
        // not an error, so cases that wrote neither file pass through here too.
        fs::remove(content + "/common_p/package.deps");
        fs::remove(content + "/prefab_p/x.template.json");
    }
    // All the failing builds share this output folder, so one check covers them all: none may
    // leave an update manifest.
    EXPECT_FALSE(fs::exists(out + "/UpdateManifest.txt"));
}

// A user's slips: exit 2, one line naming the problem and a hint, and nothing written (a file
// named after an option least of all).
TEST_F(PkgtoolTest, BadUsageIsExitTwoWithTheProblemInOneLine) {
    const std::string build = "build " + content + " " + (dir / "out");
    struct Case {
        std::string args;
        std::string said;
        const char* hint;
    };
    // --version has two meanings: alone it is a command-line flag that takes nothing after it, and
    // after build it is an option that needs a number. 99999999999 is all digits but exceeds
    // 2147483647, the largest signed 32-bit value. In "keygen --" the two dashes count neither as
    // an unknown option nor as the key file, which leaves 0 arguments.
    const Case cases[] = {
        {"", "pkgtool: no command given", "Try 'pkgtool --help'."},
        {"frobnicate", "pkgtool: unknown command frobnicate", "Try 'pkgtool --help'."},
        {"--frobnicate", "pkgtool: unknown option --frobnicate", "Try 'pkgtool --help'."},
        {"--version abc", "pkgtool: --version takes nothing after it", "Try 'pkgtool --help'."},
        {build, "pkgtool: build needs --version N", "Try 'pkgtool build --help'."},
        {build + " --version abc", "pkgtool: --version takes a 32-bit integer, not abc",
         "Try 'pkgtool build --help'."},
        {build + " --version 99999999999",
         "pkgtool: --version takes a 32-bit integer, not 99999999999",
         "Try 'pkgtool build --help'."},
        {build + " --version", "pkgtool: --version needs a value", "Try 'pkgtool build --help'."},
        {build + " --version 1 --zap 2", "pkgtool: build: unknown option --zap",
         "Try 'pkgtool build --help'."},
        {build + " --version 1 --version 2", "pkgtool: --version is given twice",
         "Try 'pkgtool build --help'."},
        {"keygen", "pkgtool: keygen takes KEY_FILE (0 given)", "Try 'pkgtool keygen --help'."},
        {"keygen --", "pkgtool: keygen takes KEY_FILE (0 given)", "Try 'pkgtool keygen --help'."},
        {"keygen -x", "pkgtool: keygen: unknown option -x", "Try 'pkgtool keygen --help'."},
        {"sign a", "pkgtool: sign takes KEY_FILE FILE (1 given)", "Try 'pkgtool sign --help'."},
        {"diff a b c", "pkgtool: diff takes OLD_MANIFEST NEW_MANIFEST (3 given)",
         "Try 'pkgtool diff --help'."},
    };
    // pkgtool runs inside this empty folder, so a relative file name taken from a mistyped option,
    // such as -x for keygen, would show up in it.
    const fs::path work = dir / "work";
    fs::create_directories(work);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        auto r = Pkgtool(c.args, work);
        EXPECT_EQ(r.code, 2) << r.text;
        // Compares the whole output, so a further line or a usage text printed along with the
        // problem fails the case.
        EXPECT_EQ(r.text, c.said + "\n" + c.hint + "\n");
        EXPECT_TRUE(fs::is_empty(work)) << "it wrote files";
        EXPECT_FALSE(fs::exists(dir / "out"));
    }
    // Every command explains itself, on stdout, and writes nothing.
    for (const char* command : {"build", "keygen", "sign", "verify", "list", "diff"}) {
        for (const char* flag : {"--help", "-h"}) {
            SCOPED_TRACE(std::string(command) + " " + flag);
            auto r = Pkgtool(std::string(command) + " " + flag + " 2>/dev/null", work);
            EXPECT_EQ(r.code, 0);
            // Each usage text has to begin with its own command's name, which a general help text
            // would not do.
            EXPECT_TRUE(r.text.starts_with("usage: pkgtool " + std::string(command))) << r.text;
            EXPECT_TRUE(fs::is_empty(work));
        }
    }
}

// Key files say what they are: the tools take each only where it belongs, and verify checks a
// signature as the launcher will.
TEST_F(PkgtoolTest, KeyFilesSayWhatTheyAreAndVerifyChecksASignature) {
    // SetUp's keygen was given only the first path; it writes the public key beside it with .pub
    // added.
    const std::string key = dir / "key", pub = dir / "key.pub";
    EXPECT_TRUE(Text(key).starts_with("keel private key")) << Text(key);
    // The file holds the heading, the same 64 digits that keygen printed, and a final line break,
    // with nothing else.
    EXPECT_EQ(Text(pub), std::string(kPublicKeyHeader) + "\n" + publicKey + "\n");
    const std::string file = dir / "module.so";
    WriteText(file, "module bytes");
    // Signing leaves the signature in module.so.sig next to the file, and the verify cases below
    // read it from there.
    ASSERT_EQ(Pkgtool("sign " + key + " " + file).code, 0);
    WriteText(dir / "other.so", "other bytes");
    // Drops the heading line of the private key file, leaving a key that no longer says which kind
    // it is.
    WriteText(dir / "bare.key", Text(key).substr(Text(key).find('\n') + 1));  // digits only
    struct Case {
        const char* what;
        std::string args;
        int code;
        std::string said;
    };
    // verify accepts the public key as a file or as its bare digits. The signature of module.so
    // must fail for other.so, and a key file of the wrong kind is refused with status 1 and a
    // message naming the kind that is needed.
    const Case cases[] = {
        {"the right key", "verify " + pub + " " + file + " " + file + ".sig", 0,
         file + ": the signature verifies"},
        {"the key as digits", "verify " + publicKey + " " + file + " " + file + ".sig", 0,
         "the signature verifies"},
        {"another file", "verify " + pub + " " + (dir / "other.so") + " " + file + ".sig", 1,
         "does not verify"},
        {"the private key to verify", "verify " + key + " " + file + " " + file + ".sig", 1,
         "is a private key file; verifying takes the public key"},
        {"the public key to sign", "sign " + pub + " " + file, 1,
         "is a public key file; signing takes the private key"},
        {"the public key to build",
         "build " + content + " " + (dir / "out") + " --version 1 --sign-key " + pub, 1,
         "is a public key file"},
        {"a file that does not say", "sign " + (dir / "bare.key") + " " + file, 1,
         "is not a key file of pkgtool keygen"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = Pkgtool(c.args);
        EXPECT_EQ(r.code, c.code) << r.text;
        EXPECT_NE(r.text.find(c.said), std::string::npos) << r.text;
    }
    // The build that was given the public key must stop before it writes a manifest.
    EXPECT_FALSE(fs::exists(dir / "out/UpdateManifest.txt"));
}

// An interrupt says so and exits 130 (here pkgtool waits to open a FIFO nobody writes).
TEST_F(PkgtoolTest, AnInterruptIsSaid) {
    // Opening a FIFO for reading blocks until a writer opens it, which holds pkgtool at a known
    // point for as long as the test needs.
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string said = dir / "said.txt";
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The child sends its stderr to a file before exec, so the message can be read once it has
        // ended. Should exec fail, _exit leaves with 127 without running the test program's own
        // cleanup in the child.
        const int out = ::open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(out, STDERR_FILENO);
        ::execl(KEEL_PKGTOOL, KEEL_PKGTOOL, "list", fifo.c_str(), nullptr);
        ::_exit(127);
    }
    ASSERT_GT(pid, 0);
    // Gives the child time to start and reach the blocking open. A signal that arrived before
    // pkgtool was ready for it would end the process by default, and the check for a normal exit
    // would fail.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::kill(pid, SIGINT);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Tells a program that handled the signal and exited by itself from one the signal killed.
    ASSERT_TRUE(WIFEXITED(status));
    // The shell convention for an interrupt: 128 plus 2, the number of SIGINT.
    EXPECT_EQ(WEXITSTATUS(status), 130);
    EXPECT_EQ(Text(said), "pkgtool: interrupted\n");
}

}  // namespace
}  // namespace keel::engine_services_test

#endif
