/*
 * Turns bytes into a gzip stream and back with zlib, feeding input in pieces that fit its uInt
 * counters and collecting output through a small stack buffer. The string forms put Base64 around
 * that: compress then encode, or decode, decompress and repair the UTF-8. In both loops consumed
 * is the record of progress, from which the stream's input pointer and count are set again each
 * round. The stream work runs inside Plain, which reduces allocation failures and engine errors to
 * a plain engine::Error.
 */
#include "util/Compress.h"

#include <zlib.h>

#include <array>
#include <limits>

#include "engine/Errors.h"
#include "util/extend/Bytes.h"
#include "util/text/Utf8.h"

namespace keel {
namespace {

constexpr int kGzipWindow = 15 + 16;  // 32 KiB window, gzip header and trailer
constexpr std::size_t kChunk = 4096;

// zlib may leave msg null, hence the fallback to what alone. The text is copied into the exception
// before unwinding can release the stream.
[[noreturn]] void Fail(const char* what, const z_stream& stream) {
    throw engine::Error(stream.msg ? std::string(what) + ": " + stream.msg : std::string(what));
}

// Input longer than uInt can count is cut here; the caller's loop supplies the rest in later
// rounds.
uInt ChunkOf(std::size_t remaining) {
    return static_cast<uInt>(std::min<std::size_t>(remaining, std::numeric_limits<uInt>::max()));
}

// Rethrows whatever happened inside as a plain error with the same message.
template <class F>
auto Plain(F&& run) {
    try {
        return run();
    } catch (const std::bad_alloc& e) {
        throw engine::Error(e.what());
    } catch (const engine::Error& e) {
        // Builds a new object from the message, so a derived error loses its type and callers see
        // the base class.
        throw engine::Error(e.what());
    }
}

}  // namespace

std::vector<std::uint8_t> Compress::CompressData(std::span<const std::uint8_t> data) {
    return Plain([&] {
        z_stream stream{};
        if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWindow, 8,
                         Z_DEFAULT_STRATEGY) != Z_OK) {
            Fail("Cannot start the gzip compressor", stream);
        }
        std::vector<std::uint8_t> out;
        out.reserve(data.size() / 2 + 64);
        std::array<std::uint8_t, kChunk> buffer;
        std::size_t consumed = 0;
        int rc = Z_OK;
        do {
            const std::size_t before = consumed;
            stream.next_in = const_cast<Bytef*>(data.data() + consumed);
            stream.avail_in = ChunkOf(data.size() - consumed);
            // True once the piece reaches the end of the input, and it stays true in later rounds,
            // as zlib requires after Z_FINISH. Empty input makes it true at once, which yields a
            // valid gzip stream with no content.
            const bool last = consumed + stream.avail_in == data.size();
            stream.next_out = buffer.data();
            stream.avail_out = buffer.size();
            rc = deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
            if (rc == Z_STREAM_ERROR) {
                deflateEnd(&stream);
                throw engine::Error("gzip compression failed");
            }
            consumed = before + (static_cast<std::size_t>(stream.next_in - (data.data() + before)));
            // Only the part deflate wrote is appended. A full buffer leaves rc at Z_OK, and the
            // next round continues with fresh room.
            out.insert(out.end(), buffer.data(), stream.next_out);
        } while (rc != Z_STREAM_END);
        deflateEnd(&stream);
        return out;
    });
}

std::vector<std::uint8_t> Compress::Decompress(std::span<const std::uint8_t> data) {
    return Plain([&] {
        std::vector<std::uint8_t> out;
        // No input means no output here, not a truncated stream.
        if (data.empty()) return out;
        z_stream stream{};
        if (inflateInit2(&stream, kGzipWindow) != Z_OK) {
            Fail("Cannot start the gzip decompressor", stream);
        }
        // Releases the inflate state on every way out of the loop, the throws included. It is
        // declared after inflateInit2 has succeeded, so there is a state to release.
        struct End {
            z_stream* s;
            ~End() { inflateEnd(s); }
        } end{&stream};
        std::array<std::uint8_t, kChunk> buffer;
        std::size_t consumed = 0;
        for (;;) {
            stream.next_in = const_cast<Bytef*>(data.data() + consumed);
            stream.avail_in = ChunkOf(data.size() - consumed);
            const auto* start = stream.next_in;
            stream.next_out = buffer.data();
            stream.avail_out = buffer.size();
            const int rc = inflate(&stream, Z_NO_FLUSH);
            consumed += static_cast<std::size_t>(stream.next_in - start);
            out.insert(out.end(), buffer.data(), stream.next_out);
            if (rc == Z_STREAM_END) {
                if (consumed == data.size()) return out;
                // Another member must follow.
                if (data.size() - consumed < 2 || data[consumed] != 0x1f ||
                    data[consumed + 1] != 0x8b) {
                    throw engine::Error("Unexpected data after the end of the gzip stream.");
                }
                // Readies the same state for the next header, at which consumed already points;
                // its output is appended to the same out.
                inflateReset(&stream);
                continue;
            }
            // Z_BUF_ERROR: no progress without more input, so the input ended inside a member.
            if (rc == Z_BUF_ERROR ||
                (rc == Z_OK && consumed == data.size() && stream.avail_out != 0)) {
                // Z_OK with all input used and room left in the buffer means inflate was waiting
                // for more bytes. With a full buffer, output may still be pending, so that case
                // goes round again.
                throw engine::Error("The gzip stream is truncated.");
            }
            if (rc != Z_OK) {
                Fail(rc == Z_MEM_ERROR ? "Out of memory while decompressing"
                                       : "The gzip stream is corrupt",
                     stream);
            }
        }
    });
}

std::string Compress::CompressString(std::string_view str) {
    return extend::ByteCodecs::ToBase64(CompressData(extend::AsBytes(str)));
}

// Plain is needed here as well because the Base64 decoding runs outside the one in Decompress.
std::string Compress::DecompressString(std::string_view str) {
    return Plain([&] {
        const auto compressed = extend::ByteCodecs::Base64ToBytes(str);
        return text::SanitizeUtf8(std::span<const std::uint8_t>(Decompress(compressed)));
    });
}

}  // namespace keel
