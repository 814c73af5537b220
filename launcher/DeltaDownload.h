// Asset-level update of one package: when an older version of it is at hand (in the bundle
// cache, or among the packaged assets), the new version's header and table are read by range,
// unchanged entries are copied from the old file, changed ones fetched by range (adjacent ranges
// merged, a bounded number of requests), and the new file goes through the bundle cache's entry
// writer like a full download: written in file order to the entry's partial file (so a broken
// try leaves a prefix that the next try, delta or full, resumes), its whole-file hash checked
// against the manifest's, then committed. Anything that does not fit (no ranges, a mismatch, a
// failed request) leaves the full download to do the work.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "engine/FrameTask.h"
#include "launcher/UpdateManifest.h"

namespace keel {

struct DeltaOutcome {
    bool stored = false;        // the new version is in the bundle cache
    std::string why;            // why not, when not
    bool networkError = false;  // a request failed on the way (the mirror may be down)
    int64_t plannedBytes = 0;   // the bytes the delta fetches, once its plan is known
};

class DeltaDownload {
public:
    // The setting `launcher.deltaUpdates` (default true; false downloads every package whole,
    // for a server or proxy that mishandles ranges).
    static bool Enabled();

    // An older version of `item`'s package to update from: a cached version other than the
    // item's, else the packaged file in `packagedFolder`; none when there is none.
    static std::optional<std::string> FindSource(const UpdateItem& item,
                                                 const std::string& packagedFolder);

    // Updates `item` from `oldFile` with range requests for `url` (the package on the server).
    // Keeps AssetBundleUpdate::downloadSize (bytes of the delta received) and downloadSpeed as
    // the full download does; `onPlanned`, when set, learns the bytes the delta will fetch as
    // soon as they are known (the progress shows them instead of the package's size).
    static engine::FrameTask Run(std::string url, UpdateItem item, std::string oldFile,
                                 DeltaOutcome& outcome,
                                 std::function<void(int64_t bytes)> onPlanned = nullptr);
};

}  // namespace keel
