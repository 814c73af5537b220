// The frame both clients speak: control frames, integer conversions, the payload decipher and
// the receive parser that cuts a stream into frames and keeps the incomplete tail.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/Errors.h"
#include "engine/Log.h"
#include "engine/Settings.h"
#include "engine/test/World.h"
#include "net/FrameServers.h"
#include "net/NetFrame.h"
#include "net/TcpNet.h"
#include "net/UDPNet.h"
#include "util/DesCbc.h"

namespace keel {
namespace {

using test::Bytes;
using test::MakeFrame;

// Tests the frame code without sockets: byte streams are built in memory, run through
// NetFrame::Parse, and the emitted frames and leftover bytes are compared. A frame is a 4-byte
// little-endian length, a 4-byte message id and the payload, and the length counts the id plus the
// payload. The conversions and the decipher call are reached through TcpNet and UDPNet, which must
// agree. Failures are reported through the log, so tests that expect them install a LogScope first
// and count its error lines. The key and iv here serve both the enciphering helper and the
// parser's cipher.
const Bytes kKey = {'n', 'e', 't', 'k', 'e', 'y', '0', '1'};
const Bytes kIv = {'n', 'e', 't', 'i', 'v', '0', '0', '1'};

// With needCode false the parser hands payloads on as they arrived.
NetCipher TestCipher(bool needCode = true) {
    return NetCipher{kKey, kIv, needCode};
}

Bytes Text(const std::string& text) {
    return Bytes(text.begin(), text.end());
}
Bytes Enc(const std::string& text) {
    return DesCbc::Encrypt(Text(text), kKey, kIv);
}

struct Parsed {
    int msgId;
    // Holds no value when deciphering failed, and empty bytes when the frame carried no payload;
    // the tests tell the two apart.
    NetPayload payload;
};

// Captures the log for the cases that count error lines.
class LogScope {
public:
    // The sink captures this object's address, so a LogScope must stay where it was built while it
    // is installed.
    LogScope() {
        previous = engine::SetLogSink(
            [this](engine::LogLevel level, std::string_view text) { capture.Add(level, text); });
    }
    // Runs before the members are destroyed, so no log line can reach a capture that is already
    // gone.
    ~LogScope() { engine::SetLogSink(previous); }
    engine::test::LogCapture capture;

private:
    engine::LogSink previous;
};

// Runs the parser over `stream` laid into a buffer of the real size.
struct ParseRun {
    std::vector<Parsed> frames;
    // Count of unparsed bytes that the parser left at the front of the buffer.
    size_t remainder = 0;
    Bytes tail;
};

ParseRun Parse(const Bytes& stream, const NetCipher& cipher = TestCipher()) {
    // Static, so the 3 MiB are allocated once. Bytes of earlier runs stay behind the new stream,
    // so a parser that read past the given size would meet stale data.
    static Bytes buffer(NetFrame::BufferSize);
    std::copy(stream.begin(), stream.end(), buffer.begin());
    ParseRun run;
    run.remainder =
        NetFrame::Parse(buffer.data(), stream.size(), cipher, [&](int id, NetPayload p) {
            run.frames.push_back({id, std::move(p)});
        });
    // The tail is copied out because the next run overwrites the shared buffer.
    run.tail.assign(buffer.begin(), buffer.begin() + static_cast<long>(run.remainder));
    return run;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(NetFrame, ControlFramesAndConstants) {
    // Length 4 covers the id alone, so a control frame is 8 bytes with no payload: id 10 is the
    // heartbeat and id 0 the close.
    EXPECT_EQ(Bytes(NetFrame::heartBeatBytes.begin(), NetFrame::heartBeatBytes.end()),
              (Bytes{4, 0, 0, 0, 10, 0, 0, 0}));
    EXPECT_EQ(Bytes(NetFrame::closeBytes.begin(), NetFrame::closeBytes.end()),
              (Bytes{4, 0, 0, 0, 0, 0, 0, 0}));
    // Both clients carry the same constants under the same names.
    EXPECT_EQ(TcpNet::heartBeatBytes, UDPNet::heartBeatBytes);
    EXPECT_EQ(TcpNet::closeBytes, UDPNet::closeBytes);
    EXPECT_EQ(TcpNet::heartBeatId, 10);
    EXPECT_EQ(UDPNet::TCPDataLen + UDPNet::TCPMsgIdLen, 8);
    // 3 × 1024 × 1024 bytes.
    EXPECT_EQ(NetFrame::BufferSize, 3145728u);
}

TEST(NetFrame, IntegersAreLittleEndianDespiteTheirNames) {
    struct Case {
        int value;
        std::array<uint8_t, 4> bytes;
    };
    // 1001 is 0x3E9, so 0xE9 goes first and 0x03 second. The negative values check that the sign
    // bit lands in the last byte and survives the way back.
    const Case cases[] = {{0, {0, 0, 0, 0}},
                          {4, {4, 0, 0, 0}},
                          {1001, {0xE9, 0x03, 0, 0}},
                          {0x12345678, {0x78, 0x56, 0x34, 0x12}},
                          {-1, {0xFF, 0xFF, 0xFF, 0xFF}},
                          {INT32_MIN, {0, 0, 0, 0x80}}};
    for (const Case& c : cases) {
        // One class converts to bytes and the other converts back, so the loop also shows that the
        // two agree.
        EXPECT_EQ(TcpNet::IntoBytesBigEnd(c.value), c.bytes) << c.value;
        EXPECT_EQ(UDPNet::BytesToIntBigEnd(c.bytes), c.value) << c.value;
    }
    // Only the first four bytes count.
    EXPECT_EQ(TcpNet::BytesToIntBigEnd(Bytes{1, 0, 0, 0, 9, 9}), 1);
    EXPECT_THROW(TcpNet::BytesToIntBigEnd(Bytes{1, 2, 3}), engine::ArgumentError);
}

TEST(NetFrame, DecryptFromBytesLogsEveryFailureAndGivesNone) {
    LogScope log;
    EXPECT_EQ(TcpNet::DecryptFromBytes(Enc("welcome demo"), kKey, kIv), Text("welcome demo"));
    // Enciphered empty text is not itself empty, because padding is added; truly empty ciphertext
    // is one of the failures below.
    EXPECT_EQ(UDPNet::DecryptFromBytes(Enc(""), kKey, kIv), Bytes{});
    Bytes badPadding = Enc("x");
    badPadding.back() ^= 0x55;  // the last block deciphers to garbage
    struct Case {
        const char* name;
        Bytes data, key, iv;
    };
    const Case cases[] = {{"length not a multiple of 8", Bytes(7, 1), kKey, kIv},
                          {"empty ciphertext", Bytes{}, kKey, kIv},
                          {"bad padding", badPadding, kKey, kIv},
                          {"short key", Enc("x"), Bytes(7, 'k'), kIv},
                          {"short iv", Enc("x"), kKey, Bytes(9, 'i')}};
    for (const Case& c : cases) {
        // Cleared per case, so the expected single error belongs to this case alone.
        log.capture.Clear();
        EXPECT_FALSE(TcpNet::DecryptFromBytes(c.data, c.key, c.iv).has_value()) << c.name;
        EXPECT_EQ(log.capture.Count(engine::LogLevel::Error), 1) << c.name;
    }
}

TEST(NetFrame, ParserCases) {
    const Bytes hello = MakeFrame(1002, Enc("welcome demo"));
    const Bytes beat(NetFrame::heartBeatBytes.begin(), NetFrame::heartBeatBytes.end());
    struct Case {
        const char* name;
        Bytes stream;
        std::vector<int> ids;  // frames in stream order
        Bytes tail;            // the remainder moved to offset 0
    };
    // Fewer than 8 bytes are left alone, even if they start with a bad length: eight zero bytes
    // lose one, and the other seven wait. For the stream 0 0 0 0 4 0 0 0 10, length 0 is bad; one
    // byte later the length reads 0x04000000, or 67108864, far more than is there, so 8 bytes
    // remain. The huge length 0x7FFFFFFF would overflow a signed int if 4 were added to it, and it
    // must wait like other incomplete frames.
    const Case cases[] = {
        {"two whole frames and 3 bytes of a third",
         Concat({hello, beat, {4, 0, 0}}),
         {1002, 10},
         {4, 0, 0}},
        {"one byte after the last frame", Concat({beat, {0x7F}}), {10}, {0x7F}},
        {"fewer than 8 bytes in all", {9, 0, 0, 0, 1, 0, 0}, {}, {9, 0, 0, 0, 1, 0, 0}},
        {"a frame incomplete by one byte",
         Bytes(hello.begin(), hello.end() - 1),
         {},
         Bytes(hello.begin(), hello.end() - 1)},
        // A bad length skips exactly one byte and reads a new length there; in these streams
        // that new length waits for more bytes, so the tail is the stream less its first byte.
        {"a zero length skips one byte",
         {0, 0, 0, 0, 4, 0, 0, 0, 10},
         {},
         {0, 0, 0, 4, 0, 0, 0, 10}},
        {"a negative length skips one byte",
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x80},
         {},
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x80}},
        {"a length of 1 skips one byte like a bad length",
         {1, 0, 0, 0, 5, 0, 0, 0, 1},
         {},
         {0, 0, 0, 5, 0, 0, 0, 1}},
        {"a length of 3 skips one byte like a bad length",
         {3, 0, 0, 0, 5, 0, 0, 0},
         {},
         {0, 0, 0, 5, 0, 0, 0}},
        {"a bad length after a frame",
         Concat({beat, {0, 0, 0, 0, 0, 0, 0, 0}}),
         {10},
         {0, 0, 0, 0, 0, 0, 0}},
        {"a huge declared length waits without overflow",
         {0xFF, 0xFF, 0xFF, 0x7F, 1, 0, 0, 0},
         {},
         {0xFF, 0xFF, 0xFF, 0x7F, 1, 0, 0, 0}},
        {"an empty stream", {}, {}, {}},
    };
    for (const Case& c : cases) {
        ParseRun run = Parse(c.stream);
        std::vector<int> ids;
        for (auto& f : run.frames)
            ids.push_back(f.msgId);
        EXPECT_EQ(ids, c.ids) << c.name;
        EXPECT_EQ(run.tail, c.tail) << c.name;
    }
}

TEST(NetFrame, PayloadsAreDecipheredUnlessEmptyOrSwitchedOff) {
    LogScope log;
    Bytes badLength = MakeFrame(5, Bytes(12, 1));  // 12 is not a multiple of 8
    Bytes badPadding = Enc("abc");
    // The ciphertext keeps its valid length, so this frame gets past the length check and fails on
    // its content.
    badPadding[badPadding.size() - 1] ^= 0x3C;
    ParseRun run = Parse(Concat({MakeFrame(1002, Enc("welcome demo")), MakeFrame(1004, {}),
                                 badLength, MakeFrame(6, badPadding)}));
    // A payload that cannot be deciphered neither drops its frame nor stops the parser: all four
    // arrive.
    ASSERT_EQ(run.frames.size(), 4u);
    EXPECT_EQ(run.frames[0].payload, Text("welcome demo"));
    EXPECT_EQ(run.frames[1].payload, Bytes{});  // length 4: never given to the cipher
    EXPECT_FALSE(run.frames[2].payload.has_value());
    EXPECT_FALSE(run.frames[3].payload.has_value());
    // One error for each of the two bad payloads; the empty one logs nothing.
    EXPECT_EQ(log.capture.Count(engine::LogLevel::Error), 2);

    // The text is 7 bytes long, not a multiple of 8, so trying to decipher it would fail and the
    // comparison would show it.
    ParseRun plain = Parse(MakeFrame(3, Text("as sent")), TestCipher(false));
    ASSERT_EQ(plain.frames.size(), 1u);
    EXPECT_EQ(plain.frames[0].payload, Text("as sent"));
}

TEST(NetFrame, AStreamSplitAtEveryByteIsDeliveredWholeAndOnce) {
    const Bytes stream = Concat({MakeFrame(1002, Enc("welcome demo")), MakeFrame(1004, {}),
                                 MakeFrame(77, Enc(std::string(40, 'z')))});
    static Bytes buffer(NetFrame::BufferSize);
    // Both ends are included: cut 0 makes the first call parse nothing, and a cut at the full size
    // gives the second call no new bytes.
    for (size_t cut = 0; cut <= stream.size(); ++cut) {
        std::vector<Parsed> frames;
        // Both calls append to the same list, so a frame delivered twice would raise the count
        // above three.
        auto emit = [&](int id, NetPayload p) { frames.push_back({id, std::move(p)}); };
        // First receive: the bytes before the cut; second: the rest behind the remainder.
        std::copy(stream.begin(), stream.begin() + static_cast<long>(cut), buffer.begin());
        size_t left = NetFrame::Parse(buffer.data(), cut, TestCipher(), emit);
        std::copy(stream.begin() + static_cast<long>(cut), stream.end(),
                  buffer.begin() + static_cast<long>(left));
        // The first frame takes 24 bytes: 8 of header and 16 of cipher for 12 letters. With a cut
        // at 30 the first call emits it and leaves 6 bytes at the front; the rest is copied in
        // from offset 6, and this call gets 6 + size - 30 bytes.
        left = NetFrame::Parse(buffer.data(), left + stream.size() - cut, TestCipher(), emit);
        ASSERT_EQ(frames.size(), 3u) << "cut at " << cut;
        EXPECT_EQ(frames[0].msgId, 1002);
        EXPECT_EQ(frames[0].payload, Text("welcome demo")) << "cut at " << cut;
        EXPECT_EQ(frames[1].msgId, 1004);
        EXPECT_EQ(frames[2].payload, Text(std::string(40, 'z'))) << "cut at " << cut;
        EXPECT_EQ(left, 0u);
    }
}

TEST(NetFrame, CipherComesFromTheSettings) {
    LogScope log;
    auto& settings = engine::Settings::Global();
    settings.Set("net.desKey", "abcdefgh");
    settings.Set("net.desIv", "12345678");
    NetCipher cipher = NetCipher::FromSettings();
    EXPECT_EQ(cipher.key, Text("abcdefgh"));
    EXPECT_EQ(cipher.iv, Text("12345678"));
    EXPECT_TRUE(cipher.needCode);
    EXPECT_EQ(log.capture.Count(engine::LogLevel::Error), 0);

    // Five characters where DES needs eight: FromSettings logs the error and still returns a
    // cipher.
    settings.Set("net.desKey", "short");
    NetCipher bad = NetCipher::FromSettings();
    EXPECT_TRUE(log.capture.Contains(engine::LogLevel::Error, "net.desKey must hold 8 ASCII"));
    // Such a client still runs; its payloads fail to decipher, each with its own error.
    log.capture.Clear();
    ParseRun run = Parse(MakeFrame(1, Enc("x")), bad);
    ASSERT_EQ(run.frames.size(), 1u);
    EXPECT_FALSE(run.frames[0].payload.has_value());
    // The log was cleared after FromSettings complained, so this one error comes from the payload.
    EXPECT_EQ(log.capture.Count(engine::LogLevel::Error), 1);
    // The settings are global, so values left behind would reach later tests in the same process.
    settings.Remove("net.desKey");
    settings.Remove("net.desIv");
}

}  // namespace
}  // namespace keel
