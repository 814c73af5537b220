/*
 * Turns login and name-verification requests into calls on one Android object and routes the
 * messages it sends back to stored handlers. The constructor registers a receiver for each message
 * name, and Instance then connects the Android object before it publishes the component. A request
 * that expects an answer stores its handlers first and then calls out; the answer comes back as a
 * named message that runs whatever handler is stored by then. The three login requests share one
 * pair of handlers, so the newest request gets the result.
 */
#include "services/AndroidDelegate.h"

#include <exception>
#include <utility>

#include "engine/Assert.h"
#include "engine/Log.h"
#include "engine/SceneObject.h"
#include "engine/UserCallback.h"
#include "sdk/ChannelSdk.h"

namespace keel {

engine::Handle<AndroidDelegate> AndroidDelegate::_instance;

AndroidDelegate::AndroidDelegate() {
    AcceptMessage("LoginSuccess", [this](const std::string& uid) { LoginSuccess(uid); });
    AcceptMessage("LoginFailed", [this](const std::string& reason) { LoginFailed(reason); });
    AcceptMessage("NVLoginSuccess", [this](const std::string&) { NVLoginSuccess(); });
    AcceptMessage("NVUserSuccess", [this](const std::string&) { NVUserSuccess(); });
    AcceptMessage("NVGameSuccess", [this](const std::string& info) { NVGameSuccess(info); });
    AcceptMessage("NVFail", [this](const std::string&) { NVFail(); });
}

AndroidDelegate* AndroidDelegate::Instance() {
    if (_instance) return _instance.get();
    engine::SceneObject* object = engine::SceneObject::Create(kObjectName);
    auto* delegate = object->AddComponent<AndroidDelegate>();
    try {
        delegate->Init();
    } catch (...) {
        // Without its Android object the bridge is useless: the next use tries again.
        engine::DestroyImmediate(object);
        throw;
    }
    // Set only after Init has succeeded, so a call that finds the handle filled gets a connected
    // component.
    _instance = delegate;
    object->DontDestroyOnLoad();
    return delegate;
}

void AndroidDelegate::Init() {
    _mainActivity = engine::CurrentActivity();
    _libMainInstance = engine::AndroidObject::New(sdk::ChannelSdk::kLibMainClass);
    // kObjectName tells the Android side which scene object to address, so it must be the name
    // Instance gives to SceneObject::Create.
    _libMainInstance.Call("Init", _mainActivity, kObjectName);
}

void AndroidDelegate::OnDestroy() {
    // Init can throw before this object is made, and then there is nothing to shut down.
    if (_libMainInstance.isNull()) return;
    try {
        _libMainInstance.Call("Destory");
    } catch (const std::exception& e) {
        // Logged rather than rethrown, so a failing shutdown call does not interrupt the
        // destruction.
        engine::LogError(std::string("AndroidDelegate: Destory failed: ") + e.what());
    }
}

void AndroidDelegate::Login(TextHandler loginSucc, TextHandler loginFail) {
    KEEL_ASSERT_MAIN_THREAD();
    // Stored before the call, so a result sent while Login is still running finds them. Both slots
    // are overwritten: an empty argument silences that outcome.
    _loginSuccHandler = std::move(loginSucc);
    _loginFailHandler = std::move(loginFail);
    _libMainInstance.Call("Login");
}

void AndroidDelegate::LoginOneButton(TextHandler loginSucc, TextHandler loginFail) {
    KEEL_ASSERT_MAIN_THREAD();
    _loginSuccHandler = std::move(loginSucc);
    _loginFailHandler = std::move(loginFail);
    _libMainInstance.Call("LoginOneButton");
}

void AndroidDelegate::LoginByRole(const std::string& roleID, TextHandler loginSucc,
                                  TextHandler loginFail) {
    KEEL_ASSERT_MAIN_THREAD();
    _loginSuccHandler = std::move(loginSucc);
    _loginFailHandler = std::move(loginFail);
    _libMainInstance.Call("LoginByRole", roleID);
}

void AndroidDelegate::SelectRole(const RoleInfo& roleInfo) {
    KEEL_ASSERT_MAIN_THREAD();
    // The four fields go by position and share one type, so swapped arguments would still compile.
    _libMainInstance.Call("SelectRole", roleInfo.ServerID, roleInfo.RoleID, roleInfo.SdkUID,
                          roleInfo.ChannelID);
}

void AndroidDelegate::NameVerify(VerifyHandler nameVerif) {
    KEEL_ASSERT_MAIN_THREAD();
    _nameVerifyHandler = std::move(nameVerif);
    _libMainInstance.Call("NameVerify");
}

void AndroidDelegate::LoginSuccess(const std::string& sdkUID) {
    auto handler = _loginSuccHandler;  // the handler may replace itself or destroy this
    if (handler) engine::CallUser("AndroidDelegate.LoginSuccess", [&] { handler(sdkUID); });
}

void AndroidDelegate::LoginFailed(const std::string& reason) {
    auto handler = _loginFailHandler;
    if (handler) engine::CallUser("AndroidDelegate.LoginFailed", [&] { handler(reason); });
}

void AndroidDelegate::Verified(VerifyResultType type, const std::string& text) {
    // The handler stays set after a call. If NVUserSuccess and then NVGameSuccess arrive, it runs
    // twice, and only the second call carries the info text.
    auto handler = _nameVerifyHandler;
    if (handler) engine::CallUser("AndroidDelegate.NameVerify", [&] { handler(type, text); });
}

void AndroidDelegate::NVLoginSuccess() {
    Verified(VerifyResultType::LoginSuccess, "");
}

void AndroidDelegate::NVUserSuccess() {
    Verified(VerifyResultType::UserSuccess, "");
}

void AndroidDelegate::NVGameSuccess(const std::string& info) {
    Verified(VerifyResultType::GameSuccess, info);
}

void AndroidDelegate::NVFail() {
    Verified(VerifyResultType::Fail, "");
}

}  // namespace keel
