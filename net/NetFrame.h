// The message frame both network clients speak: a 4-byte length (message id plus payload), a
// 4-byte message id and a DES-CBC payload, integers least significant byte first. Holds the
// control frames, the integer conversions, the payload decipher and the receive parser.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "util/DesCbc.h"

namespace keel {
namespace engine {
class RepeatedLog;
}

// A received payload: empty for an empty payload, absent when it could not be deciphered.
using NetPayload = std::optional<std::vector<uint8_t>>;

// The DES key and IV of a client (8 bytes each) and whether payloads are deciphered.
struct NetCipher {
    std::vector<uint8_t> key;
    std::vector<uint8_t> iv;
    bool needCode = true;
    // Where the parser reports payloads that do not decipher: a client's own count of them, so
    // a server sending nothing else does not flood the log. Null: each is logged.
    engine::RepeatedLog* failureLog = nullptr;

    // Settings "net.desKey" and "net.desIv", 8 ASCII characters each; a missing or malformed
    // value is logged once here and makes every payload fail to decipher (logged per frame).
    static NetCipher FromSettings();
};

struct NetFrame {
    static constexpr int TCPDataLen = 4;
    static constexpr int TCPMsgIdLen = 4;
    static constexpr int heartBeatId = 10;
    // The receive buffer of every client: 3 MiB, allocated once, never grown.
    static constexpr size_t BufferSize = 3 * 1024 * 1024;

    static constexpr std::array<uint8_t, 8> heartBeatBytes{4, 0, 0, 0, 10, 0, 0, 0};
    static constexpr std::array<uint8_t, 8> closeBytes{4, 0, 0, 0, 0, 0, 0, 0};

    // The first four bytes as a signed 32-bit integer, least significant byte first (the name
    // is historical: the order is little-endian). Throws ArgumentError for fewer than 4 bytes.
    static int BytesToIntBigEnd(std::span<const uint8_t> data);
    // The four bytes of `num`, least significant byte first.
    static std::array<uint8_t, 4> IntoBytesBigEnd(int num);
    // DES-CBC with PKCS#7 under an 8-byte key and IV; any failure is logged as an error with
    // its own text and gives an absent result.
    // (Inline: it runs for every received frame, and a short frame's cost beside the cipher
    // is a handful of such calls.)
    static NetPayload DecryptFromBytes(std::span<const uint8_t> cryptBytes,
                                       std::span<const uint8_t> tmpkey,
                                       std::span<const uint8_t> tmpiv) {
        return Decipher(cryptBytes, tmpkey, tmpiv, nullptr);
    }

    // Cuts the first `totalCount` bytes of `buffer` into frames, calling
    // emit(int msgId, NetPayload payload) for each in stream order, moves the incomplete tail
    // to the start of the buffer and returns its length. A length field below 4 (too short to
    // hold the message id) makes the parser slide on by one byte, as for a length of 0 or less.
    template <class Emit>
    static size_t Parse(uint8_t* buffer, size_t totalCount, const NetCipher& cipher, Emit&& emit);

private:
    static NetPayload Decipher(std::span<const uint8_t> cryptBytes, std::span<const uint8_t> key,
                               std::span<const uint8_t> iv, engine::RepeatedLog* failureLog) {
        std::string error;
        NetPayload plain = DesCbc::TryDecrypt(cryptBytes, key, iv, error);
        if (!plain) [[unlikely]]
            LogDecryptFailure(error, failureLog);
        return plain;
    }
    static void LogDecryptFailure(const std::string& error, engine::RepeatedLog* failureLog);
    static int32_t ReadInt(const uint8_t* at) {
        uint32_t v = static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) |
                     (static_cast<uint32_t>(at[2]) << 16) | (static_cast<uint32_t>(at[3]) << 24);
        return static_cast<int32_t>(v);
    }
};

// The frame constants and conversions that each client offers as statics of its own
// (TcpNet::heartBeatBytes, UDPNet::IntoBytesBigEnd, ...).
struct NetClientStatics {
    static constexpr int TCPMsgIdLen = NetFrame::TCPMsgIdLen;
    static constexpr int TCPDataLen = NetFrame::TCPDataLen;
    static constexpr int heartBeatId = NetFrame::heartBeatId;
    static constexpr const std::array<uint8_t, 8>& closeBytes = NetFrame::closeBytes;
    static constexpr const std::array<uint8_t, 8>& heartBeatBytes = NetFrame::heartBeatBytes;

    static int BytesToIntBigEnd(std::span<const uint8_t> data) {
        return NetFrame::BytesToIntBigEnd(data);
    }
    static std::array<uint8_t, 4> IntoBytesBigEnd(int num) {
        return NetFrame::IntoBytesBigEnd(num);
    }
    static NetPayload DecryptFromBytes(std::span<const uint8_t> cryptBytes,
                                       std::span<const uint8_t> tmpkey,
                                       std::span<const uint8_t> tmpiv) {
        return NetFrame::DecryptFromBytes(cryptBytes, tmpkey, tmpiv);
    }
};

template <class Emit>
size_t NetFrame::Parse(uint8_t* buffer, size_t totalCount, const NetCipher& cipher, Emit&& emit) {
    constexpr size_t header = TCPDataLen + TCPMsgIdLen;
    size_t position = 0;
    while (position < totalCount) {
        size_t available = totalCount - position;
        if (available < header) break;
        int32_t length = ReadInt(buffer + position);
        if (length < TCPMsgIdLen) {
            ++position;
            continue;
        }
        // Compared on the bytes available, so a huge declared length cannot overflow.
        if (static_cast<size_t>(length) > available - TCPDataLen) break;
        int msgId = ReadInt(buffer + position + TCPDataLen);
        const uint8_t* body = buffer + position + header;
        size_t bodySize = static_cast<size_t>(length) - TCPMsgIdLen;
        // Made in place, in emit's argument (no move on the way): beside its decryption a short
        // frame costs only a few such steps.
        emit(msgId, cipher.needCode && bodySize > 0
                        ? Decipher({body, bodySize}, cipher.key, cipher.iv, cipher.failureLog)
                        : NetPayload(std::in_place, body, body + bodySize));
        position += TCPDataLen + static_cast<size_t>(length);
    }
    size_t remainder = totalCount - position;
    if (remainder > 0 && position > 0) std::memmove(buffer, buffer + position, remainder);
    return remainder;
}

}  // namespace keel
