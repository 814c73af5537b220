// pkgtool sign-manifest: the detached, expiring, sequenced signature of an update manifest.
#pragma once

#include <cstdint>
#include <string>

namespace keel::pkgtool {

// The value of --sequence: a whole number of 0 or more. Throws std::invalid_argument naming the
// problem (bad usage).
int64_t ParseSequence(const std::string& text);
// The expiry, in seconds since 1970 (UTC), from --expires SECONDS or --expires-in DURATION ("90s",
// "36h", "30d"; a bare number is seconds) counted from now. Throws std::invalid_argument.
int64_t ParseExpiry(const std::string* expires, const std::string* expiresIn);

// Writes MANIFEST.sig: the signature by the private key in `keyFile` of the sequence, the expiry
// and the manifest's bytes together.
void SignManifest(const std::string& keyFile, const std::string& manifest, int64_t sequence,
                  int64_t expires);

}  // namespace keel::pkgtool
