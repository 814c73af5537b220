// Writes one bundle cache entry: its partial file is opened fresh or resumed (when an earlier try
// left one and no other writer holds it), filled by the caller, then committed into the cache or
// dropped. A cache that cannot be written gets an unnamed file instead, so the package still loads
// from what was downloaded without being stored. One writer per download; any thread.
#pragma once

#include <cstdint>
#include <string>

#include "engine/bundle/BundleCache.h"

namespace keel::engine {

class BundleEntryWriter {
public:
    // Claims the entry's partial file; a second writer for the same entry writes to a file of its
    // own. Throws ArgumentError for a name that is no plain file name.
    explicit BundleEntryWriter(CachedPackage entry);
    // Closes the file and lets go of the claim; an uncommitted partial file stays for a retry.
    ~BundleEntryWriter();
    BundleEntryWriter(const BundleEntryWriter&) = delete;
    BundleEntryWriter& operator=(const BundleEntryWriter&) = delete;

    // Opens the partial file an earlier try left, for writing after its end; its size, or 0 when
    // there is none to resume (nothing opened then).
    uint64_t Resume();
    // Opens an empty file: the partial file, or, when the cache cannot be written, an unnamed one
    // (stored() false, `warning` says why). False, with `error`, when not even that can be made.
    bool Create(std::string& warning, std::string& error);
    // Empties the file (a server that sent the whole body to a range request). False on failure.
    bool Truncate();
    // Renames the checked file into the cache as the entry. Throws IOError.
    void Commit();
    // Removes the partial file (its content is no good to resume).
    void Drop();

    int fd() const { return file; }
    bool isOpen() const { return file >= 0; }
    // False when the body goes to an unnamed file and will not be stored.
    bool stored() const { return named; }
    // A path that opens the file as written (the partial file, or /proc/self/fd/N).
    std::string readablePath() const;
    const CachedPackage& entry() const { return id; }

private:
    void Close();

    CachedPackage id;
    std::string path;      // the partial file (ours alone)
    bool claimed = false;  // `path` is the entry's shared partial name, registered as in use
    bool named = true;
    int file = -1;
};

}  // namespace keel::engine
