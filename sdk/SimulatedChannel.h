// The channel SDK on machines without one: login and real-name verification answer from scripts,
// as scene messages in a later frame after each step's delay, and every call is logged
// ("channel sdk: ..."). Settings (see docs/platform.md):
//   sdk.channel.login       outcomes ok[:sdkUID] | fail[:reason]   default
//   ok:<sdk.channel.userId>@0.5 sdk.channel.nameVerify  outcomes login | user | game[:info] | fail
//   default game@0.5 sdk.channel.userId      the user id of a login without one (default "10001")
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "sdk/ChannelSdk.h"
#include "sdk/Script.h"

namespace keel::sdk {

class SimulatedChannel final : public ChannelSdk {
public:
    SimulatedChannel();  // scripts from the settings
    SimulatedChannel(Script logins, Script verifications, std::string defaultUserId = "10001");
    ~SimulatedChannel() override;

    void Init(const std::string& receiverObject) override;
    void Login() override;
    void LoginOneButton() override;
    void LoginByRole(const std::string& roleId) override;
    void SelectRole(const std::optional<std::string>& serverId,
                    const std::optional<std::string>& roleId,
                    const std::optional<std::string>& sdkUid,
                    const std::optional<std::string>& channelId) override;
    void NameVerify() override;
    void Destory() override;

    // Every call in order ("Init AndroidDelegate", "Login", "SelectRole 1|2|3|null", ...).
    const std::vector<std::string>& calls() const { return callLog; }

private:
    void Record(std::string call);
    void AnswerLogin();

    Script loginScript;
    Script verifyScript;
    std::string userId;
    std::string receiver;
    std::vector<std::string> callLog;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

}  // namespace keel::sdk
