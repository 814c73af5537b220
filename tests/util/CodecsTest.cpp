// Byte order, Base64, hex, the MD5 fingerprint text, DES with a given key, DESHelper and gzip.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/Errors.h"
#include "engine/Log.h"
#include "engine/Settings.h"
#include "util/Compress.h"
#include "util/DESHelper.h"
#include "util/DesCbc.h"
#include "util/UtilsExtend.h"

namespace keel {
namespace {

using extend::Bytes;

// Collects log lines while it lives. The sink it installs captures this, so the object must stay
// where it was built, and the destructor puts the previous sink back before the captured pointer
// dangles.
struct LogLines {
    std::vector<std::pair<engine::LogLevel, std::string>> lines;
    engine::LogSink previous;
    LogLines() {
        previous = engine::SetLogSink(
            [this](engine::LogLevel level, std::string_view t) { lines.emplace_back(level, t); });
    }
    ~LogLines() { engine::SetLogSink(previous); }
};

// The expected bytes define the order, not the method names: IntToBytes and IntToBytesLittEnd both
// put the most significant byte first, IntoBytesBigEnd the least significant, so 0x12345678
// becomes 78 56 34 12.
TEST(ByteOrder, TableOfConversions) {
    EXPECT_EQ(UtilsExtend::IntToBytes(1), (Bytes{0, 0, 0, 1}));
    EXPECT_EQ(UtilsExtend::IntToBytesLittEnd(1), (Bytes{0, 0, 0, 1}));
    EXPECT_EQ(UtilsExtend::IntoBytesBigEnd(1), (Bytes{1, 0, 0, 0}));
    EXPECT_EQ(UtilsExtend::IntToBytes(-2), (Bytes{0xFF, 0xFF, 0xFF, 0xFE}));
    EXPECT_EQ(UtilsExtend::IntoBytesBigEnd(0x12345678), (Bytes{0x78, 0x56, 0x34, 0x12}));

    EXPECT_EQ(UtilsExtend::BytesToInt(Bytes{0, 0, 1, 0}), 256);
    EXPECT_EQ(UtilsExtend::BytesToIntLittEnd(Bytes{0, 0, 1, 0}), 256);
    // Five bytes and two bytes both read as 0 without an error, so a caller can't tell a wrong
    // length from a real zero.
    EXPECT_EQ(UtilsExtend::BytesToInt(Bytes{0, 0, 1, 0, 0}), 0);
    EXPECT_EQ(UtilsExtend::BytesToInt(Bytes{0, 1}), 0);
    EXPECT_EQ(UtilsExtend::BytesToInt(Bytes{0xFF, 0xFF, 0xFF, 0xFF}), -1);
    // This reader takes the first four bytes and ignores the fifth, but throws when there are
    // fewer than four. The byte at index 3 carries the sign, hence 0x80 there gives INT32_MIN.
    EXPECT_EQ(UtilsExtend::BytesToIntBigEnd(Bytes{1, 0, 0, 0, 0xFF}), 1);
    EXPECT_EQ(UtilsExtend::BytesToIntBigEnd(Bytes{0, 0, 0, 0x80}), INT32_MIN);
    EXPECT_THROW(UtilsExtend::BytesToIntBigEnd(Bytes{1, 0, 0}), engine::IndexError);

    // Each writer is paired with the reader of the same byte order; crossing the pairs would turn
    // 1 into 0x01000000.
    for (int v : {0, 1, -1, 256, INT32_MIN, INT32_MAX}) {
        EXPECT_EQ(UtilsExtend::BytesToInt(UtilsExtend::IntToBytes(v)), v);
        EXPECT_EQ(UtilsExtend::BytesToIntBigEnd(UtilsExtend::IntoBytesBigEnd(v)), v);
    }

    // The bits are reinterpreted, not the value converted: 1.0f is 0x3F800000, which is 1065353216
    // as an integer.
    EXPECT_EQ(UtilsExtend::SingleToInt32Bits(1.0f), 1065353216);
    EXPECT_EQ(UtilsExtend::Int32BitsToSingle(0x3F800000), 1.0f);
    EXPECT_EQ(UtilsExtend::Int32BitsToSingle(UtilsExtend::SingleToInt32Bits(-2.5f)), -2.5f);
}

TEST(Base64, RoundTripsAndRfcVectors) {
    const std::pair<const char*, const char*> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    // The inputs of zero to six bytes cover each remainder modulo 3, and so endings with no, one
    // and two padding characters.
    for (auto [plain, encoded] : vectors) {
        EXPECT_EQ(UtilsExtend::ToBase64(extend::AsBytes(plain)), encoded);
        const Bytes decoded = UtilsExtend::Base64ToBytes(encoded);
        EXPECT_EQ(extend::AsText(decoded), plain);
    }
    // All 256 byte values, so that zero bytes and bytes above 0x7F go through too. 256 is 85 × 3 +
    // 1, which makes 344 characters of text, long enough to show up an encoder that breaks its
    // lines.
    const Bytes all = [] {
        Bytes b;
        for (int i = 0; i < 256; ++i)
            b.push_back(static_cast<std::uint8_t>(i));
        return b;
    }();
    const std::string text = UtilsExtend::ToBase64(all);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(UtilsExtend::Base64ToBytes(text), all);
    // Spaces and line breaks are skipped wherever they stand, even inside a group of four.
    EXPECT_EQ(UtilsExtend::Base64ToBytes(" Zm9v\r\nYg== "), UtilsExtend::Base64ToBytes("Zm9vYg=="));
}

TEST(Base64, RejectsWhatIsNotBase64) {
    // The cases fail for different reasons: a length that is not a multiple of four, too much
    // padding, padding before data, characters outside the alphabet (the URL-safe - and _ among
    // them) and data after the padding. The last entry is four bytes long, so only the check of
    // its characters can refuse it.
    for (const char* bad : {"Zm9", "Zm9vY", "Zg=", "Z===", "====", "Zm=v",
                            "Zm9v#A==", "Zm9v-_==", "Zg==Zg==", "\xE4\xB8\xAD\xE6"}) {
        EXPECT_THROW(UtilsExtend::Base64ToBytes(bad), engine::FormatError) << bad;
    }
}

TEST(Hex, LowerCasePairs) {
    EXPECT_EQ(UtilsExtend::ByesToHex(Bytes{0x0A, 0xFF}), "0aff");
    EXPECT_EQ(UtilsExtend::ByesToHex({}), "");
}

// Turns each pair of digits into one byte, so "0aff" gives 0A FF. A single digit left at the end
// is dropped without notice, and empty text gives no bytes.
Bytes FromHex(std::string_view hex) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(
            static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return out;
}

TEST(MD5Encrypt, DigestReadAsUtf8WithReplacements) {
    // Expected texts: the digests decoded by an independent UTF-8 decoder with one U+FFFD per
    // maximal invalid subpart. MD5("") = d41d8cd98f00b204e9800998ecf8427e.
    const std::pair<const char*, const char*> cases[] = {
        {"", "efbfbd1defbfbdd98f00efbfbd04efbfbd09efbfbdefbfbdefbfbd427e"},
        {"中文", "efbfbdefbfbdefbfbd23efbfbdefbfbdefbfbd3a067903efbfbd077c4a07"},
    };
    // For the empty input the digest starts d4 1d 8c d9 8f 00. d4 lacks its continuation byte and
    // becomes EF BF BD, 1d stays, 8c is replaced, d9 8f is a valid pair and stays, and so does the
    // zero byte. The comparison must therefore go by length, not stop at a zero. Replacement loses
    // bits, so the digest can't be recovered from the text.
    for (auto [input, hex] : cases) {
        EXPECT_EQ(UtilsExtend::MD5Encrypt(input), extend::AsText(FromHex(hex))) << input;
    }
    EXPECT_NE(UtilsExtend::MD5Encrypt("a"), UtilsExtend::MD5Encrypt("b"));
}

// The DES known answers depend on these bytes, and DESHelperTest configures the same key in hex.
// Change one and the others must follow.
const Bytes kKey{'k', 'e', 'e', 'l', 'k', 'e', 'y', '1'};
const Bytes kIv{1, 2, 3, 4, 5, 6, 7, 8};

TEST(EncryptFromBytes, RoundTripAndFailuresLogAndGiveNone) {
    const std::string plain = "你好, DES!";
    LogLines log;
    const auto cipher = UtilsExtend::EncryptFromBytes(extend::AsBytes(plain), kKey, kIv);
    ASSERT_TRUE(cipher);
    // The text is 12 bytes in UTF-8 (two characters of three bytes and six of one), which padding
    // brings to two blocks of 8.
    EXPECT_EQ(cipher->size(), 16u);
    const auto back = UtilsExtend::DecryptFromBytes(*cipher, kKey, kIv);
    ASSERT_TRUE(back);
    EXPECT_EQ(extend::AsText(*back), plain);
    EXPECT_TRUE(log.lines.empty());

    EXPECT_FALSE(UtilsExtend::EncryptFromBytes(extend::AsBytes(plain), Bytes{1, 2, 3}, kIv));
    EXPECT_FALSE(UtilsExtend::DecryptFromBytes(Bytes(7, 0), kKey, kIv));  // not whole blocks
    Bytes tampered = *cipher;
    // A changed last block deciphers to unrelated bytes, which could by chance end in valid
    // padding. The fixed key, IV and text keep the outcome the same on every run.
    tampered.back() ^= 0x5A;
    EXPECT_FALSE(UtilsExtend::DecryptFromBytes(tampered, kKey, kIv));  // padding breaks
    // One line for each of the three failures above; the successful calls had logged nothing.
    ASSERT_EQ(log.lines.size(), 3u);
    for (auto& [level, line] : log.lines) {
        EXPECT_EQ(level, engine::LogLevel::Error);
        EXPECT_FALSE(line.empty());
    }
}

// Every byte of the padding is checked, not only the last: a cipher text whose last block
// deciphers to a chosen 8 bytes (encipher them with a block before, drop the padding block).
TEST(DesCbc, PaddingIsCheckedWholeAndTheTextEndsBeforeIt) {
    struct Case {
        std::string lastBlock;
        const char* plain;  // nullptr: the padding is bad
    };
    // The last byte n must be 1 to 8 and the last n bytes must all equal n. "a" with seven 07
    // bytes leaves "a", and eight 08 bytes leave nothing. An ending of 01 02 claims two bytes but
    // the first is not 02, while 00, 09 and FF are out of range. The explicit length 8 keeps the
    // zero byte in its string.
    const Case cases[] = {
        {std::string("abcdefg\x01", 8), "abcdefg"},
        {std::string("abcdef\x02\x02", 8), "abcdef"},
        {std::string("a\x07\x07\x07\x07\x07\x07\x07", 8), "a"},
        {std::string(8, '\x08'), ""},
        {std::string("abcdef\x01\x02", 8), nullptr},
        {std::string("a\x06\x07\x07\x07\x07\x07\x07", 8), nullptr},
        {std::string("\x07\x08\x08\x08\x08\x08\x08\x08", 8), nullptr},
        {std::string("abcdefg\x00", 8), nullptr},
        {std::string("abcdefg\x09", 8), nullptr},
        {std::string("abcdefg\xff", 8), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.lastBlock));
        const std::string text = "12345678" + c.lastBlock;
        Bytes plain(text.begin(), text.end());
        // The input is two whole blocks, so Encrypt appends a third made of padding alone, 24
        // bytes in all. Cutting back to 16 makes the chosen block the last one, and Decrypt then
        // reads its end as the padding.
        Bytes cipher = DesCbc::Encrypt(plain, kKey, kIv);
        cipher.resize(16);  // without the block of padding Encrypt added
        if (c.plain) {
            EXPECT_EQ(extend::AsText(DesCbc::Decrypt(cipher, kKey, kIv)),
                      std::string("12345678") + c.plain);
        } else {
            EXPECT_THROW(DesCbc::Decrypt(cipher, kKey, kIv), DesCbcError);
            std::string error;
            // TryDecrypt reports through its result and the error text what Decrypt throws. The
            // exact wording is part of the expectation.
            EXPECT_FALSE(DesCbc::TryDecrypt(cipher, kKey, kIv, error));
            EXPECT_EQ(error, "Padding is invalid and cannot be removed");
        }
    }
}

// Cipher texts made by another DES implementation (openssl enc -des-cbc) with the key above and
// the given IV: each block depends on the IV and on the block before it.
TEST(EncryptFromBytes, KnownAnswers) {
    struct Vector {
        std::string plain;
        const char* iv;
        const char* cipher;
    };
    const Vector vectors[] = {
        {"", "0102030405060708", "6cab1cfa32985c98"},
        {"exactly8", "0102030405060708", "d987ef38a6cb8ac29125c04f67a25807"},
        {"你好, DES!", "0102030405060708", "50c295265971ce7eea06fc650271c0b4"},
        {"The quick brown fox jumps over the lazy dog", "0102030405060708",
         "63c61d43dcb75fee2f72b01abf6f0785afa2859a1440da9a945a3079d333fdbda7169d2a751a949f49ef74ea"
         "1129e5e0"},
        {"exactly8", "696e697476656374", "e7e7d3064db38e5dbd925a5acadcf833"},
    };
    for (const auto& v : vectors) {
        SCOPED_TRACE(v.plain + " / " + v.iv);
        const Bytes iv = FromHex(v.iv);
        const auto cipher = UtilsExtend::EncryptFromBytes(extend::AsBytes(v.plain), kKey, iv);
        ASSERT_TRUE(cipher);
        EXPECT_EQ(UtilsExtend::ByesToHex(*cipher), v.cipher);
        // Deciphers the reference text rather than the output above, so an error made alike in
        // both directions can't cancel out.
        const auto plain = UtilsExtend::DecryptFromBytes(FromHex(v.cipher), kKey, iv);
        ASSERT_TRUE(plain);
        EXPECT_EQ(extend::AsText(*plain), v.plain);
    }
}

class DESHelperTest : public ::testing::Test {
protected:
    // The settings are global and stay set after these tests. The key is given as 16 hex digits
    // and the IV as eight plain characters, so both accepted forms are in use.
    static void SetUpTestSuite() {
        engine::Settings::Global().Set("util.desHelper.key", "6b65656c6b657931");  // "keelkey1"
        engine::Settings::Global().Set("util.desHelper.iv", "initvect");
    }
};

TEST_F(DESHelperTest, KeySettingsAcceptHexOrEightBytes) {
    auto hex = DESHelper::ParseKeySetting("0102030405060708");
    ASSERT_TRUE(hex);
    EXPECT_EQ((*hex)[0], 1);
    EXPECT_EQ((*hex)[7], 8);
    // Eight characters are taken as they stand even when all are hex digits: the first byte is
    // '1', not 0x12.
    auto textKey = DESHelper::ParseKeySetting("12345678");
    ASSERT_TRUE(textKey);
    EXPECT_EQ((*textKey)[0], '1');
    EXPECT_FALSE(DESHelper::ParseKeySetting("1234567"));
    EXPECT_FALSE(DESHelper::ParseKeySetting("zz02030405060708"));
    EXPECT_FALSE(DESHelper::ParseKeySetting(""));
    EXPECT_TRUE(std::equal(DESHelper::_KEY().begin(), DESHelper::_KEY().end(), kKey.begin()));
    EXPECT_EQ(DESHelper::_IV()[0], 'i');
}

// Known answers from another DES implementation with the configured key and IV.
TEST_F(DESHelperTest, KnownAnswersRoundTripsAndReplacements) {
    const std::pair<std::string, const char*> known[] = {
        {"", "RD4lfhiXAiU="},
        {"a", "vY0QfNPAMHQ="},
        {"角色名字：张三", "PsDtk4xLlhR9bmHHrshSOBwnsQaeOjG3"},
        {"exactly8", "5+fTBk2zjl29klpaytz4Mw=="},
        {"text 2", "R+49/jIeSGY="},
    };
    for (const auto& [plain, secure] : known) {
        EXPECT_EQ(DESHelper::DesEncrypt(plain), secure) << plain;
        EXPECT_EQ(DESHelper::DesDecrypt(secure), plain) << plain;
    }
    // 1003 bytes of UTF-8, padded to 1008, so the chain runs over 126 blocks.
    const std::string longText = std::string(1000, 'x') + "尾";
    EXPECT_EQ(DESHelper::DesDecrypt(DESHelper::DesEncrypt(longText)), longText);
    EXPECT_EQ(DESHelper::DesDecrypt("R+49_%_jIeSGY="), "text 2");  // "_%_" reads as "/"
}

TEST_F(DESHelperTest, DecryptReplacementsAndErrors) {
    // Find a text whose cipher text holds a '/', so the replacement is exercised for real.
    std::string withSlash;
    // Stops at the first hit. "text 2" has a slash in the known answers, so the limit of 500 only
    // keeps a broken cipher from looping on.
    for (int i = 0; withSlash.empty() && i < 500; ++i) {
        const std::string secure = DESHelper::DesEncrypt("text " + std::to_string(i));
        if (secure.find('/') != std::string::npos) withSlash = secure;
    }
    ASSERT_FALSE(withSlash.empty());
    std::string escaped;
    for (char c : withSlash)
        escaped += c == '/' ? std::string("_%_") : std::string(1, c);
    EXPECT_TRUE(DESHelper::DesDecrypt(escaped).has_value());

    // Text that is not Base64 gives no value, whereas "AAAA" below decodes to three bytes and
    // fails later, in the cipher, with an exception.
    EXPECT_EQ(DESHelper::DesDecrypt("not base64!"), std::nullopt);
    EXPECT_EQ(DESHelper::DesDecrypt("AAAA-%-A"), std::nullopt);  // "#" is never Base64
    // Valid Base64 that is not a whole number of blocks: the decryption error reaches the caller.
    EXPECT_THROW(DESHelper::DesDecrypt("AAAA"), DesCbcError);
    // A leading byte-order mark in the plain text is dropped.
    EXPECT_EQ(DESHelper::DesDecrypt(DESHelper::DesEncrypt("\xEF\xBB\xBFhi")), "hi");
}

TEST(Compress, RoundTripsWithChineseText) {
    for (const std::string& text : std::vector<std::string>{"", "a", "压缩与解压缩：中文文本",
                                                            std::string(100000, 'z') + "终"}) {
        const std::string packed = Compress::CompressString(text);
        EXPECT_EQ(Compress::DecompressString(packed), text);
        const Bytes gz = Compress::CompressData(extend::AsBytes(text));
        // A gzip member has a header of at least 10 bytes and a trailer of 8, so even empty text
        // packs to 18 or more.
        ASSERT_GE(gz.size(), 18u);
        EXPECT_EQ(gz[0], 0x1f);
        EXPECT_EQ(gz[1], 0x8b);
        EXPECT_EQ(extend::AsText(Compress::Decompress(gz)), text);
    }
    // Pseudo-random bytes (incompressible) survive as well.
    Bytes noise(50000);
    // A fixed seed repeats the same bytes on each run. The product wraps modulo 2^32, and the
    // shift skips the low bits, which repeat after short periods in such a generator.
    std::uint32_t x = 12345;
    for (auto& b : noise)
        b = static_cast<std::uint8_t>((x = x * 1103515245 + 12345) >> 16);
    EXPECT_EQ(Compress::Decompress(Compress::CompressData(noise)), noise);
}

TEST(Compress, ConcatenatedMembers) {
    Bytes both = Compress::CompressData(extend::AsBytes("first,"));
    const Bytes second = Compress::CompressData(extend::AsBytes("second"));
    both.insert(both.end(), second.begin(), second.end());
    // The gzip format lets members follow one another, so decompression must go on after the first
    // trailer and join the results.
    EXPECT_EQ(extend::AsText(Compress::Decompress(both)), "first,second");
}

TEST(Compress, BadInputRaisesPlainErrors) {
    const Bytes gz = Compress::CompressData(extend::AsBytes(std::string(5000, 'q') + "end"));
    std::vector<Bytes> bad;
    // The cuts fall inside the two-byte signature, right after the 10-byte header, mid-data and
    // one byte before the trailer's end.
    for (std::size_t cut : {std::size_t{1}, std::size_t{10}, gz.size() / 2, gz.size() - 1}) {
        bad.emplace_back(gz.begin(), gz.begin() + static_cast<std::ptrdiff_t>(cut));
    }
    Bytes crc = gz;
    // The trailer is four checksum bytes, then four of length. Size minus 6 is the third checksum
    // byte, so data and length stay right and only comparing the checksum finds the change.
    crc[crc.size() - 6] ^= 1;  // trailer checksum
    bad.push_back(crc);
    Bytes trailing = gz;
    // One stray byte after a complete member is an error, unlike a second whole member.
    trailing.push_back(0);
    bad.push_back(trailing);
    bad.push_back(Bytes{'n', 'o', 't', ' ', 'g', 'z', 'i', 'p'});
    for (const auto& input : bad) {
        try {
            Compress::Decompress(input);
            ADD_FAILURE() << "accepted " << input.size() << " bytes";
        } catch (const engine::Error& e) {
            // The handler would also catch derived types; comparing typeid demands exactly
            // engine::Error.
            EXPECT_EQ(typeid(e), typeid(engine::Error));
            EXPECT_STRNE(e.what(), "");
        }
    }
    // No input at all is not an error and gives no output, although a one-byte piece of a member
    // is refused.
    EXPECT_TRUE(Compress::Decompress({}).empty());
    EXPECT_THROW(Compress::DecompressString("not base64"), engine::Error);
    // EXPECT_THROW above makes sure something is thrown but would accept a derived type, so the
    // call is repeated to check the exact one.
    try {
        Compress::DecompressString("not base64");
    } catch (const engine::Error& e) {
        EXPECT_EQ(typeid(e), typeid(engine::Error));
    }
}

}  // namespace
}  // namespace keel
