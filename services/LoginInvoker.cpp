/*
 * Runs the store login as a coroutine that waits for callback-based SDK operations one after
 * another. Login starts the routine, which obtains a token, then the profile, and hands both to
 * tapCallBack. Begin turns each SDK call into a shared Pending record that the routine can await.
 * The callbacks, the client id and the init flag are static, so logins share them, and the
 * callbacks are read when they are needed, not when Login was called.
 */
#include "services/LoginInvoker.h"

#include <exception>
#include <memory>
#include <utility>

#include "engine/Assert.h"
#include "engine/Engine.h"
#include "engine/Errors.h"
#include "engine/Log.h"
#include "engine/Settings.h"
#include "engine/UserCallback.h"

namespace keel {

std::string LoginInvoker::clientId;
std::function<void(const sdk::StoreAccessToken&, const sdk::StoreProfile&)>
    LoginInvoker::tapCallBack;
bool LoginInvoker::loginInit = false;
std::function<void(const std::string&)> LoginInvoker::onError;

namespace {

// One SDK operation as something a frame task waits for.
template <class T>
struct Pending {
    bool done = false;
    sdk::StoreResult<T> result;
    bool isDone() const { return done; }
};

// Starts `start(done)`; an SDK that raises instead of completing counts as a failure.
template <class T, class Start>
std::shared_ptr<Pending<T>> Begin(Start&& start) {
    // Shared with the SDK's callback, so a completion that comes after the waiting routine is gone
    // still has a record to write to.
    auto pending = std::make_shared<Pending<T>>();
    try {
        start([pending](sdk::StoreResult<T> result) {
            if (pending->done) return;  // a second completion is the SDK's fault; keep the first
            pending->result = std::move(result);
            pending->done = true;
        });
    } catch (const std::exception& e) {
        pending->result = sdk::StoreResult<T>{std::nullopt, e.what()};
        pending->done = true;
    }
    return pending;
}

}  // namespace

void LoginInvoker::Login() {
    KEEL_ASSERT_MAIN_THREAD();
    engine::Engine::Current().StartTask(LoginRoutine());
}

void LoginInvoker::Logout() {
    KEEL_ASSERT_MAIN_THREAD();
    sdk::StoreLogin::Current()->Logout();
}

engine::FrameTask LoginInvoker::LoginRoutine() {
    auto store = sdk::StoreLogin::Current();
    if (!loginInit) {
        store->Init(clientId.empty() ? engine::Settings::Global().GetString("store.clientId")
                                     : clientId);
        // Set after Init returns, so an Init that throws is tried again at the next login. From
        // then on a changed clientId has no effect.
        loginInit = true;
    }

    auto cached =
        Begin<sdk::StoreAccessToken>([&](auto done) { store->GetCachedToken(std::move(done)); });
    co_await cached;
    sdk::StoreAccessToken token;
    // A failed cache lookup is not reported; it only means that the player has to log in
    // interactively.
    if (cached->result.ok()) {
        token = *cached->result.value;
    } else {
        auto login = Begin<sdk::StoreAccessToken>(
            [&](auto done) { store->LoginInteractive(std::move(done)); });
        co_await login;
        if (!login->result.ok()) {
            // Copied first, since the handler may assign onError while it runs.
            auto handler = onError;
            if (handler)
                engine::CallUser("LoginInvoker.onError", [&] { handler(login->result.error); });
            co_return;
        }
        token = *login->result.value;
    }

    auto profile =
        Begin<sdk::StoreProfile>([&](auto done) { store->FetchProfile(std::move(done)); });
    co_await profile;
    if (!profile->result.ok()) {
        // Neither callback: the routine ends with the failure in the log.
        throw engine::InvalidOperationError("LoginInvoker: " + profile->result.error);
    }
    auto callback = tapCallBack;
    if (callback) {
        engine::CallUser("LoginInvoker.tapCallBack",
                         [&] { callback(token, *profile->result.value); });
    }
    engine::LogError("invoke event");
}

}  // namespace keel
