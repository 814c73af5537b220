// The store login: signs the player in through the app store's login SDK (sdk::StoreLogin),
// reusing a cached access token when there is one and falling back to the interactive login,
// then fetches the profile and hands token and profile to one callback.
#pragma once

#include <functional>
#include <string>

#include "engine/Component.h"
#include "engine/FrameTask.h"
#include "sdk/StoreLogin.h"

namespace keel {

class LoginInvoker : public engine::Component {
public:
    // Empty means: the setting store.clientId.
    static std::string clientId;
    static std::function<void(const sdk::StoreAccessToken&, const sdk::StoreProfile&)> tapCallBack;
    static bool loginInit;
    static std::function<void(const std::string&)> onError;

    // Starts the login routine (a frame task of the running engine) and returns at once.
    static void Login();
    static void Logout();

private:
    static engine::FrameTask LoginRoutine();
};

}  // namespace keel
