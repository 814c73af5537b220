/*
 * Plays the channel SDK from two scripts and answers with scene messages. Each public call that
 * the game makes goes through Record, which logs it and keeps it for the call list. The three
 * login calls then share AnswerLogin, while NameVerify picks its message from a script of its own.
 * Init must come before them, because the receiver's name is copied into an answer when it is
 * scheduled.
 */
#include "sdk/SimulatedChannel.h"

#include <utility>

#include "engine/Log.h"
#include "engine/RunLater.h"
#include "engine/SceneMessage.h"
#include "engine/Settings.h"

namespace keel::sdk {
namespace {

// An absent text and the literal text "null" look the same in the call list.
std::string Shown(const std::optional<std::string>& text) {
    return text ? *text : "null";
}

}  // namespace

SimulatedChannel::SimulatedChannel()
    : SimulatedChannel(Script::FromSetting("sdk.channel.login", {"ok", "", 0.5}, {"ok", "fail"}),
                       Script::FromSetting("sdk.channel.nameVerify", {"game", "", 0.5},
                                           {"login", "user", "game", "fail"}),
                       engine::Settings::Global().GetString("sdk.channel.userId", "10001")) {}

SimulatedChannel::SimulatedChannel(Script logins, Script verifications, std::string defaultUserId)
    : loginScript(std::move(logins)),
      verifyScript(std::move(verifications)),
      userId(std::move(defaultUserId)) {}

SimulatedChannel::~SimulatedChannel() {
    *alive = false;
}

void SimulatedChannel::Record(std::string call) {
    engine::LogInfo("channel sdk: " + call);
    callLog.push_back(std::move(call));
}

void SimulatedChannel::Init(const std::string& receiverObject) {
    receiver = receiverObject;
    Record("Init " + receiverObject);
}

// Settles the message and its argument at the time of the call. With user id "10001", "ok" sends
// LoginSuccess with "10001", "ok:7" sends it with "7", and "fail" sends LoginFailed with "login
// cancelled".
void SimulatedChannel::AnswerLogin() {
    const ScriptStep step = loginScript.Next();
    const bool ok = step.outcome == "ok";
    const std::string method = ok ? "LoginSuccess" : "LoginFailed";
    const std::string argument = ok ? (step.value.empty() ? userId : step.value)
                                    : (step.value.empty() ? "login cancelled" : step.value);
    // Captures copies rather than `this`, so a later Init does not redirect an answer under way.
    // The shared flag drops the answer once the object is destroyed.
    engine::RunLater(
        [life = alive, to = receiver, method, argument] {
            if (*life) engine::SendMessage(to, method, argument);
        },
        step.delay);
}

void SimulatedChannel::Login() {
    Record("Login");
    AnswerLogin();
}

void SimulatedChannel::LoginOneButton() {
    Record("LoginOneButton");
    AnswerLogin();
}

void SimulatedChannel::LoginByRole(const std::string& roleId) {
    Record("LoginByRole " + roleId);
    AnswerLogin();
}

void SimulatedChannel::SelectRole(const std::optional<std::string>& serverId,
                                  const std::optional<std::string>& roleId,
                                  const std::optional<std::string>& sdkUid,
                                  const std::optional<std::string>& channelId) {
    Record("SelectRole " + Shown(serverId) + "|" + Shown(roleId) + "|" + Shown(sdkUid) + "|" +
           Shown(channelId));
}

void SimulatedChannel::NameVerify() {
    Record("NameVerify");
    const ScriptStep step = verifyScript.Next();
    // Any outcome not matched below ends as NVFail; for scripts from the settings that is just
    // "fail".
    std::string method = "NVFail";
    if (step.outcome == "login") method = "NVLoginSuccess";
    if (step.outcome == "user") method = "NVUserSuccess";
    if (step.outcome == "game") method = "NVGameSuccess";
    // Only "game" passes its value on; one written after another outcome, as in "fail:x", is not
    // sent.
    const std::string argument = step.outcome == "game" ? step.value : std::string();
    engine::RunLater(
        [life = alive, to = receiver, method, argument] {
            if (*life) engine::SendMessage(to, method, argument);
        },
        step.delay);
}

// Only records the call. Answers already scheduled stay valid, since the destructor alone clears
// the flag they test.
void SimulatedChannel::Destory() {
    Record("Destory");
}

}  // namespace keel::sdk
