// Download ahead (setting `launcher.downloadAhead`, N): while the remote phase's queue works on
// one package, up to N of the packages after it that are to come from the update server are
// fetched into the bundle cache at the same time, so a slow link costs one round trip per N
// packages instead of one per package. The queue itself is unchanged: its own request for a
// package then finds it in the cache (or, when a fetch ahead failed, fetches it as before), so
// order, progress, logs and registration stay as they are. N = 0 fetches nothing ahead (one
// package after another).
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "launcher/UpdateManifest.h"

namespace keel::engine {
class WebRequest;
}

namespace keel {

class DownloadAhead {
public:
    // `fetched`: the packages the phase fetches from `baseUrl`, in queue order; `ahead`: N.
    DownloadAhead(std::string baseUrl, std::vector<UpdateItem> fetched, int ahead);
    ~DownloadAhead();
    DownloadAhead(const DownloadAhead&) = delete;
    DownloadAhead& operator=(const DownloadAhead&) = delete;

    // The queue reached `name`: fetch up to `depth` of the items after it.
    void Reached(const std::string& name);
    // True while a fetch ahead of `name` is on its way: the queue waits for it rather than
    // fetching the same package twice.
    bool InFlight(const std::string& name);

private:
    void Collect();

    std::string base;
    std::vector<UpdateItem> items;
    int depth = 0;
    std::map<std::string, std::shared_ptr<engine::WebRequest>> flights;
    std::set<std::string> started;  // fetched ahead once; a failure is left to the queue
};

// The setting `launcher.downloadAhead` (8 when unset, 0 when negative).
int DownloadAheadDepth();

}  // namespace keel
