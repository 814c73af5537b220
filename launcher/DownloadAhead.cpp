/*
 * Starts package requests before the queue asks for them and lets go of each once it is done.
 * Reached drives the work: it clears finished flights, finds the named item and sends requests for
 * those behind it. Two containers carry the state: flights holds a request until it is collected,
 * while started keeps its name for the object's lifetime, so a name is fetched ahead at most once.
 */
#include "launcher/DownloadAhead.h"

#include <algorithm>
#include <utility>

#include "engine/Log.h"
#include "engine/Settings.h"
#include "engine/bundle/BundleCache.h"
#include "engine/web/WebRequest.h"

namespace keel {

DownloadAhead::DownloadAhead(std::string baseUrl, std::vector<UpdateItem> fetched, int ahead)
    : base(std::move(baseUrl)), items(std::move(fetched)), depth(std::max(0, ahead)) {}

DownloadAhead::~DownloadAhead() {
    for (auto& [name, request] : flights)
        if (!request->isDone()) request->Abort();
}

void DownloadAhead::Collect() {
    std::erase_if(flights, [](const auto& flight) {
        if (!flight.second->isDone()) return false;
        flight.second->Dispose();  // stored in the cache, or failed: either way it is over
        return true;
    });
}

void DownloadAhead::Reached(const std::string& name) {
    Collect();
    auto at = std::find_if(items.begin(), items.end(),
                           [&](const UpdateItem& item) { return item.Name == name; });
    if (at == items.end()) return;
    // With depth 2 and the item at index 3, indexes 4 and 5 are looked at; skipped items still use
    // up the window.
    for (auto next = at + 1; next != items.end() && next - at <= depth; ++next) {
        const engine::Hash128 hash = next->GetHash();
        if (started.count(next->Name) || !hash.isValid() ||
            engine::BundleCache::IsVersionCached(next->Name, hash))
            continue;
        started.insert(next->Name);
        auto request = engine::WebRequest::GetPackage(base, next->Name, hash, next->CRC);
        // The test also keeps a negative size from turning into a huge unsigned cap.
        if (next->Size > 0) request->SetMaxBodyBytes(static_cast<uint64_t>(next->Size));
        request->Send();
        flights[next->Name] = std::move(request);
    }
}

bool DownloadAhead::InFlight(const std::string& name) {
    auto found = flights.find(name);
    return found != flights.end() && !found->second->isDone();
}

int DownloadAheadDepth() {
    // Eight transfers beside the queue's own keep a loopback or LAN link full for small and large
    // packages alike (measured by bench_launcher_program_cold; four left small packages short).
    constexpr int64_t kDefault = 8;
    try {
        // -3 gives 0 and 100 gives 64; clamping in 64 bits first keeps the cast from wrapping.
        return static_cast<int>(std::clamp<int64_t>(
            engine::Settings::Global().GetInt("launcher.downloadAhead", kDefault), 0, 64));
    } catch (const std::exception& e) {
        engine::LogWarning(std::string("launcher.downloadAhead: ") + e.what() + "; 8 is used");
        return static_cast<int>(kDefault);
    }
}

}  // namespace keel
