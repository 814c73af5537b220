// The port to the app store's login SDK: exactly what the store login (LoginInvoker) relies on.
// The asynchronous operations complete through `done`, which the SDK must call once, on the main
// thread. A real SDK plugs in by implementing StoreLogin and installing it;
// SimulatedStoreLogin.h is the scripted side for machines without one.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace keel::sdk {

// The SDK's own records, handed to the game unchanged.
struct StoreAccessToken {
    std::string kid;
    std::string accessToken;
    std::string tokenType;
    std::string macKey;
    std::vector<std::string> scopes;
};

struct StoreProfile {
    std::string openId;
    std::string unionId;
    std::string name;
    std::string avatar;
};

// A completed operation: the value, or the failure's full description.
template <class T>
struct StoreResult {
    std::optional<T> value;
    std::string error;
    bool ok() const { return value.has_value(); }
};

class StoreLogin {
public:
    template <class T>
    using Done = std::function<void(StoreResult<T>)>;

    virtual ~StoreLogin() = default;

    virtual void Init(const std::string& clientId) = 0;
    // Fails when no earlier login left a token.
    virtual void GetCachedToken(Done<StoreAccessToken> done) = 0;
    // Shows the store's login; fails when the player cancels or the store refuses.
    virtual void LoginInteractive(Done<StoreAccessToken> done) = 0;
    virtual void FetchProfile(Done<StoreProfile> done) = 0;
    virtual void Logout() = 0;

    // The SDK the game uses, process-wide; InvalidOperationError when none is installed.
    static void Install(std::shared_ptr<StoreLogin> sdk);
    static std::shared_ptr<StoreLogin> Current();
};

}  // namespace keel::sdk
