// The bridge to the distribution channel's SDK on the Android side: login (three variants),
// reporting the chosen role and real-name verification. Calls go to one Android object
// ("com.game.quorvaplug.LibMain"); results come back as messages sent by name to the scene
// object "AndroidDelegate", on which this component sits.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/Component.h"
#include "engine/Handle.h"
#include "engine/SceneMessage.h"
#include "engine/android/AndroidObject.h"
#include "services/RoleInfo.h"

namespace keel {

enum class VerifyResultType : int32_t {
    LoginSuccess = 0,
    UserSuccess = 1,
    GameSuccess = 2,
    Fail = 3,
};

class AndroidDelegate : public engine::Component, public engine::MessageReceiver {
public:
    using TextHandler = std::function<void(const std::string&)>;
    using VerifyHandler = std::function<void(VerifyResultType, const std::string&)>;

    static constexpr const char* kObjectName = "AndroidDelegate";

    AndroidDelegate();

    // The single instance, made (and its Android object initialised) on first use; raises the
    // bridge's error when there is no Android runtime, leaving no half-made instance behind.
    static AndroidDelegate* Instance();

    void Login(TextHandler loginSucc, TextHandler loginFail);
    void LoginOneButton(TextHandler loginSucc, TextHandler loginFail);
    void LoginByRole(const std::string& roleID, TextHandler loginSucc, TextHandler loginFail);
    void SelectRole(const RoleInfo& roleInfo);
    void NameVerify(VerifyHandler nameVerif);

    // Messages from the Android side.
    void LoginSuccess(const std::string& sdkUID);
    void LoginFailed(const std::string& reason);
    void NVLoginSuccess();
    void NVUserSuccess();
    void NVGameSuccess(const std::string& info);
    void NVFail();

    void OnDestroy() override;

private:
    void Init();
    void Verified(VerifyResultType type, const std::string& text);

    static engine::Handle<AndroidDelegate> _instance;
    engine::AndroidObject _mainActivity;
    engine::AndroidObject _libMainInstance;
    TextHandler _loginSuccHandler;
    TextHandler _loginFailHandler;
    VerifyHandler _nameVerifyHandler;
};

}  // namespace keel
