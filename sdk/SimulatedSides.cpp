/*
 * Builds the simulated sides the caller left out, registers the two Android classes on a new
 * in-process runtime, and installs that runtime and both SDKs for the game to find.
 */
#include "sdk/SimulatedSides.h"

#include <utility>

namespace keel::sdk {

SimulatedSides InstallSimulatedSides(std::shared_ptr<SimulatedChannel> channel,
                                     std::shared_ptr<SimulatedAdMediation> ads,
                                     std::shared_ptr<SimulatedStoreLogin> store) {
    SimulatedSides sides;
    // The sides parse their script settings as they are constructed, so all are built before the
    // first Install: a malformed script then throws while whatever was installed before stays in
    // place.
    sides.channel = channel ? std::move(channel) : std::make_shared<SimulatedChannel>();
    sides.ads = ads ? std::move(ads) : std::make_shared<SimulatedAdMediation>();
    sides.store = store ? std::move(store) : std::make_shared<SimulatedStoreLogin>();
    sides.android = std::make_shared<engine::InProcessAndroid>();
    RegisterLibMain(*sides.android, sides.channel);
    sides.shared = RegisterSignUtil(*sides.android);
    engine::AndroidRuntime::Install(sides.android);
    AdMediation::Install(sides.ads);
    StoreLogin::Install(sides.store);
    return sides;
}

void UninstallSimulatedSides() {
    engine::AndroidRuntime::Install(nullptr);
    AdMediation::Install(nullptr);
    StoreLogin::Install(nullptr);
}

}  // namespace keel::sdk
