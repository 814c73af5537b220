// The store login SDK on machines without one: a cached token (or none), interactive logins and
// profile fetches answer from scripts on the main thread after each step's delay, and every
// call is logged ("store sdk: ..."). A successful interactive login becomes the cached token;
// Logout forgets it. Settings (see docs/platform.md):
//   sdk.store.cachedToken  the token an earlier run left (absent: none)
//   sdk.store.login        outcomes ok[:token] | fail[:reason]   default ok@1
//   sdk.store.profile      outcomes ok[:name] | fail[:reason]    default ok:Player@0.2
#pragma once

#include <optional>
#include <string>

#include "sdk/Script.h"
#include "sdk/StoreLogin.h"

namespace keel::sdk {

class SimulatedStoreLogin final : public StoreLogin {
public:
    SimulatedStoreLogin();  // scripts from the settings
    SimulatedStoreLogin(std::optional<std::string> cachedToken, Script logins, Script profiles);
    ~SimulatedStoreLogin() override;

    void Init(const std::string& clientId) override;
    void GetCachedToken(Done<StoreAccessToken> done) override;
    void LoginInteractive(Done<StoreAccessToken> done) override;
    void FetchProfile(Done<StoreProfile> done) override;
    void Logout() override;

    int initCount() const { return inits; }
    int loginScreens() const { return screens; }
    const std::string& clientId() const { return client; }
    bool signedIn() const { return signedInToken.has_value(); }

private:
    static StoreAccessToken MakeToken(const std::string& text);
    template <class T>
    void Complete(Done<T> done, StoreResult<T> result, double delay);

    std::optional<std::string> cached;
    std::optional<std::string> signedInToken;
    Script loginScript;
    Script profileScript;
    std::string client;
    int inits = 0;
    int screens = 0;
    int issued = 0;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

}  // namespace keel::sdk
