// The port to the distribution channel's SDK as the Android side exposes it to the game, through
// the class "com.game.quorvaplug.LibMain" (RegisterLibMain puts an implementation of this port
// behind that class on the in-process Android side). Results go back as scene messages to the
// object named at Init:
//   LoginSuccess(sdkUID)  LoginFailed(reason)  NVLoginSuccess  NVUserSuccess  NVGameSuccess(info)
//   NVFail
// On a device the real Android class is the plug; on a desktop, implement this port.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace keel::engine {
class InProcessAndroid;
}

namespace keel::sdk {

class ChannelSdk {
public:
    static constexpr const char* kLibMainClass = "com.game.quorvaplug.LibMain";

    virtual ~ChannelSdk() = default;

    // `receiverObject`: the scene object the results are sent to.
    virtual void Init(const std::string& receiverObject) = 0;
    virtual void Login() = 0;
    virtual void LoginOneButton() = 0;
    virtual void LoginByRole(const std::string& roleId) = 0;
    // Texts may be absent (a Java null).
    virtual void SelectRole(const std::optional<std::string>& serverId,
                            const std::optional<std::string>& roleId,
                            const std::optional<std::string>& sdkUid,
                            const std::optional<std::string>& channelId) = 0;
    virtual void NameVerify() = 0;
    virtual void Destory() = 0;
};

// Registers "com.game.quorvaplug.LibMain" on `android`: each instance made by the game forwards
// its calls (arguments checked by kind) to `sdk`.
void RegisterLibMain(engine::InProcessAndroid& android, std::shared_ptr<ChannelSdk> sdk);

}  // namespace keel::sdk
