#include "util/DesCbc.h"

#include <nettle/cbc.h>
#include <nettle/des.h>

#include <array>
#include <cstring>
#include <string>

namespace keel {
namespace {

// A typed adapter: calling nettle's des functions through a cast function pointer would be a call
// through the wrong function type.
void EncryptBlocks(const void* ctx, std::size_t length, std::uint8_t* dst,
                   const std::uint8_t* src) {
    des_encrypt(static_cast<const des_ctx*>(ctx), length, dst, src);
}

// A plain memset the compiler must assume is read afterwards, so it is never dropped; inlined
// and word-wide, it costs next to nothing beside the decryption of a short payload (a volatile
// byte loop, or a call, cost a few per cent of one).
void Wipe(void* data, std::size_t size) {
    std::memset(data, 0, size);
    asm volatile("" : : "r"(data) : "memory");
}

void XorBlock(std::uint8_t* block, const std::uint8_t* with) {
    std::uint64_t a = 0, b = 0;
    std::memcpy(&a, block, sizeof a);
    std::memcpy(&b, with, sizeof b);
    a ^= b;
    std::memcpy(block, &a, sizeof a);
}

// The PKCS#7 pad length of a deciphered text, or 0 when the padding is bad: the last byte n
// (1 to 8) and the n bytes before it, all equal to n, checked as one word of the last block.
std::size_t PadLength(const std::uint8_t* lastBlock) {
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < DesCbc::BlockSize; ++i)
        word |= static_cast<std::uint64_t>(lastBlock[i]) << (8 * i);
    const std::uint64_t pad = word >> 56;
    if (pad == 0 || pad > DesCbc::BlockSize) return 0;
    const std::uint64_t padded = pad == 8 ? ~0ull : ~(~0ull >> (8 * pad));  // its last pad bytes
    return ((word ^ (pad * 0x0101010101010101ull)) & padded) == 0 ? pad : 0;
}

// What can go wrong, so the hot path reports it without throwing.
enum class Fault { None, KeySize, IvSize, WeakKey, Length, Padding };

std::string FaultText(Fault fault, std::size_t keySize, std::size_t ivSize, std::size_t dataSize) {
    switch (fault) {
        case Fault::KeySize:
            return "DES key must be 8 bytes, got " + std::to_string(keySize);
        case Fault::IvSize:
            return "DES IV must be 8 bytes, got " + std::to_string(ivSize);
        case Fault::WeakKey:
            return "DES key is a known weak key and cannot be used";
        case Fault::Length:
            return "Length of the data to decrypt is invalid (" + std::to_string(dataSize) +
                   " bytes, need a multiple of 8)";
        case Fault::Padding:
            return "Padding is invalid and cannot be removed";
        case Fault::None:
            break;
    }
    return {};
}

// The key schedule and the running IV live here and are wiped when the operation ends, however
// it ends.
class Session {
public:
    Session() = default;
    ~Session() {
        Wipe(&ctx, sizeof ctx);
        Wipe(chain.data(), chain.size());
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    Fault Open(std::span<const std::uint8_t> key, std::span<const std::uint8_t> iv) {
        if (key.size() != DesCbc::KeySize) return Fault::KeySize;
        if (iv.size() != DesCbc::BlockSize) return Fault::IvSize;
        if (des_set_key(&ctx, key.data()) == 0) return Fault::WeakKey;
        std::memcpy(chain.data(), iv.data(), chain.size());
        return Fault::None;
    }
    void Encrypt(std::uint8_t* data, std::size_t size) {
        cbc_encrypt(&ctx, EncryptBlocks, DesCbc::BlockSize, chain.data(), size, data, data);
    }
    // Out of place, so CBC needs no scratch: every block is deciphered at once, then each is
    // combined with the cipher block before it (the IV for the first). Done here rather than by
    // the library's generic CBC mode, whose calls per message weigh on short payloads.
    void Decrypt(std::uint8_t* dst, const std::uint8_t* src, std::size_t size) {
        des_decrypt(&ctx, size, dst, src);
        XorBlock(dst, chain.data());
        for (std::size_t at = DesCbc::BlockSize; at < size; at += DesCbc::BlockSize)
            XorBlock(dst + at, src + at - DesCbc::BlockSize);
        std::memcpy(chain.data(), src + size - DesCbc::BlockSize, DesCbc::BlockSize);
    }

private:
    // Both are filled by Open before any use; zeroing them first would be wasted work on every
    // frame (the destructor wipes them whatever they hold).
    des_ctx ctx;
    std::array<std::uint8_t, DesCbc::BlockSize> chain;
};

// The plain text, or none with `fault` set. Made in place in the result, which the callers
// return as it is: a short payload's whole cost beside the cipher is a few calls and copies.
std::optional<std::vector<std::uint8_t>> DecryptOrFault(std::span<const std::uint8_t> cipher,
                                                        std::span<const std::uint8_t> key,
                                                        std::span<const std::uint8_t> iv,
                                                        Fault& fault) {
    std::optional<std::vector<std::uint8_t>> out;
    Session session;
    fault = session.Open(key, iv);
    if (fault == Fault::None && (cipher.empty() || cipher.size() % DesCbc::BlockSize != 0))
        fault = Fault::Length;
    if (fault != Fault::None) return out;
    const std::size_t size = cipher.size();
    std::uint8_t* plain = out.emplace(size).data();
    session.Decrypt(plain, cipher.data(), size);
    const std::size_t pad = PadLength(plain + size - DesCbc::BlockSize);
    if (pad == 0) {
        Wipe(plain, size);
        fault = Fault::Padding;
        out.reset();
        return out;
    }
    out->resize(size - pad);
    return out;
}

}  // namespace

std::vector<std::uint8_t> DesCbc::Encrypt(std::span<const std::uint8_t> plain,
                                          std::span<const std::uint8_t> key,
                                          std::span<const std::uint8_t> iv) {
    Session session;
    if (Fault fault = session.Open(key, iv); fault != Fault::None)
        throw DesCbcError(FaultText(fault, key.size(), iv.size(), plain.size()));
    const std::size_t pad = BlockSize - plain.size() % BlockSize;
    std::vector<std::uint8_t> out(plain.size() + pad, static_cast<std::uint8_t>(pad));
    if (!plain.empty()) std::memcpy(out.data(), plain.data(), plain.size());
    session.Encrypt(out.data(), out.size());
    return out;
}

std::vector<std::uint8_t> DesCbc::Decrypt(std::span<const std::uint8_t> cipher,
                                          std::span<const std::uint8_t> key,
                                          std::span<const std::uint8_t> iv) {
    Fault fault = Fault::None;
    std::optional<std::vector<std::uint8_t>> out = DecryptOrFault(cipher, key, iv, fault);
    if (!out) throw DesCbcError(FaultText(fault, key.size(), iv.size(), cipher.size()));
    return std::move(*out);
}

std::optional<std::vector<std::uint8_t>> DesCbc::TryDecrypt(std::span<const std::uint8_t> cipher,
                                                            std::span<const std::uint8_t> key,
                                                            std::span<const std::uint8_t> iv,
                                                            std::string& error) {
    Fault fault = Fault::None;
    std::optional<std::vector<std::uint8_t>> out = DecryptOrFault(cipher, key, iv, fault);
    if (!out) error = FaultText(fault, key.size(), iv.size(), cipher.size());
    return out;
}

}  // namespace keel
