/*
 * Encrypts and decrypts byte spans with nettle's DES in CBC mode. Each public call builds its own
 * Session, which checks the key and IV before any data is touched, then works in place on a vector
 * that becomes the result. The chaining block inside the Session moves on as data passes through,
 * so one Session serves one message. Decrypt checks the padding only after the whole buffer has
 * been decrypted.
 */
#include "util/DesCbc.h"

#include <nettle/cbc.h>
#include <nettle/des.h>

#include <array>
#include <cstring>
#include <string>

namespace keel {
namespace {

// Typed adapters: calling nettle's des functions through a cast function pointer would be a call
// through the wrong function type.
void EncryptBlocks(const void* ctx, std::size_t length, std::uint8_t* dst,
                   const std::uint8_t* src) {
    des_encrypt(static_cast<const des_ctx*>(ctx), length, dst, src);
}
void DecryptBlocks(const void* ctx, std::size_t length, std::uint8_t* dst,
                   const std::uint8_t* src) {
    des_decrypt(static_cast<const des_ctx*>(ctx), length, dst, src);
}

// Writing through a volatile pointer keeps the compiler from dropping the loop as stores to memory
// that is never read again.
void Wipe(void* data, std::size_t size) {
    volatile auto* bytes = static_cast<volatile unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = 0;
}

// The key schedule and the running IV live here and are wiped when the operation ends, however
// it ends.
class Session {
public:
    Session(std::span<const std::uint8_t> key, std::span<const std::uint8_t> iv) {
        if (key.size() != DesCbc::KeySize)
            throw DesCbcError("DES key must be 8 bytes, got " + std::to_string(key.size()));
        if (iv.size() != DesCbc::BlockSize)
            throw DesCbcError("DES IV must be 8 bytes, got " + std::to_string(iv.size()));
        if (des_set_key(&ctx, key.data()) == 0) {
            // A constructor that throws never reaches its own destructor, so the key schedule has
            // to be wiped here.
            Wipe(&ctx, sizeof ctx);
            throw DesCbcError("DES key is a known weak key and cannot be used");
        }
        std::memcpy(chain.data(), iv.data(), chain.size());
    }
    ~Session() {
        Wipe(&ctx, sizeof ctx);
        Wipe(chain.data(), chain.size());
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    void Encrypt(std::uint8_t* data, std::size_t size) {
        cbc_encrypt(&ctx, EncryptBlocks, DesCbc::BlockSize, chain.data(), size, data, data);
    }
    void Decrypt(std::uint8_t* data, std::size_t size) {
        cbc_decrypt(&ctx, DecryptBlocks, DesCbc::BlockSize, chain.data(), size, data, data);
    }

private:
    des_ctx ctx{};
    std::array<std::uint8_t, DesCbc::BlockSize> chain{};
};

}  // namespace

std::vector<std::uint8_t> DesCbc::Encrypt(std::span<const std::uint8_t> plain,
                                          std::span<const std::uint8_t> key,
                                          std::span<const std::uint8_t> iv) {
    Session session(key, iv);
    // A full block is added when the size is already a multiple of 8, so the last byte is always a
    // padding count: 13 bytes get 3 of value 3, 16 bytes get 8 of value 8. The vector starts
    // filled with that value and the plain text overwrites the front.
    const std::size_t pad = BlockSize - plain.size() % BlockSize;
    std::vector<std::uint8_t> out(plain.size() + pad, static_cast<std::uint8_t>(pad));
    // An empty span may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (!plain.empty()) std::memcpy(out.data(), plain.data(), plain.size());
    session.Encrypt(out.data(), out.size());
    return out;
}

std::vector<std::uint8_t> DesCbc::Decrypt(std::span<const std::uint8_t> cipher,
                                          std::span<const std::uint8_t> key,
                                          std::span<const std::uint8_t> iv) {
    Session session(key, iv);
    // At least one whole block is needed for the padding check below: it reads the last byte and
    // looks back at most 8 bytes.
    if (cipher.empty() || cipher.size() % BlockSize != 0)
        throw DesCbcError("Length of the data to decrypt is invalid (" +
                          std::to_string(cipher.size()) + " bytes, need a multiple of 8)");
    std::vector<std::uint8_t> out(cipher.begin(), cipher.end());
    session.Decrypt(out.data(), out.size());
    const std::size_t pad = out.back();
    bool valid = pad >= 1 && pad <= BlockSize;
    // A last byte of 3 requires the last three bytes all to be 3; the range test on pad comes
    // first and stops the loop from starting.
    for (std::size_t i = 0; valid && i < pad; ++i)
        valid = out[out.size() - 1 - i] == pad;
    if (!valid) {
        Wipe(out.data(), out.size());
        throw DesCbcError("Padding is invalid and cannot be removed");
    }
    out.erase(out.end() - static_cast<std::ptrdiff_t>(pad), out.end());
    return out;
}

}  // namespace keel
