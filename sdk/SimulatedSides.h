// Installs the in-process Android side (with the channel SDK's and the ad SDK's classes) and the
// simulated ad-mediation and store login SDKs, each following its script from the settings, so
// the game's login and ad flows run on a desktop. The launcher program calls it at start-up;
// tests build the same sides with scripts of their own.
#pragma once

#include <memory>

#include "engine/android/InProcessAndroid.h"
#include "sdk/SignUtil.h"
#include "sdk/SimulatedAdMediation.h"
#include "sdk/SimulatedChannel.h"
#include "sdk/SimulatedStoreLogin.h"

namespace keel::sdk {

struct SimulatedSides {
    std::shared_ptr<engine::InProcessAndroid> android;
    std::shared_ptr<SimulatedChannel> channel;
    std::shared_ptr<SimulatedAdMediation> ads;
    std::shared_ptr<SimulatedStoreLogin> store;
    std::shared_ptr<SharedTexts> shared;
};

// Installs the given sides (each made from the settings when none is given) behind the ports and
// returns them. Throws FormatError for a malformed script setting, installing nothing.
SimulatedSides InstallSimulatedSides(std::shared_ptr<SimulatedChannel> channel = nullptr,
                                     std::shared_ptr<SimulatedAdMediation> ads = nullptr,
                                     std::shared_ptr<SimulatedStoreLogin> store = nullptr);

// Uninstalls the Android runtime and both SDKs.
void UninstallSimulatedSides();

}  // namespace keel::sdk
