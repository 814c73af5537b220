/*
 * Runs the same short conversation over TCP and KCP side by side, each with its own Exchange
 * record. A connection sends the hello, the expected welcome triggers the echo, and the echo's
 * reply gives the round-trip time. The network callbacks only record progress and send the next
 * message; Update watches both records and ends the run once both are settled or the time limit
 * passes. Finish then closes the clients before it reports to the owner through onFinished.
 */
#include "NetDemo.h"

#include <cstdio>
#include <exception>

#include "engine/Log.h"
#include "engine/SceneObject.h"
#include "engine/Settings.h"
#include "engine/Time.h"
#include "net/TcpNet.h"
#include "net/UDPNet.h"
#include "util/UtilsExtend.h"

namespace keel::demo {
namespace {

// Hello and echo go out; welcome and echo reply are the ids the handlers are registered for.
constexpr int kHello = 1001, kWelcome = 1002, kEcho = 1003, kEchoReply = 1004;

// The setting's characters are taken as raw bytes, with no decoding, so the text's length is the
// length of the key or initialization vector.
std::vector<uint8_t> Setting8(const char* name) {
    std::string value = engine::Settings::Global().GetString(name);
    return std::vector<uint8_t>(value.begin(), value.end());
}

std::string Text(const std::optional<std::vector<uint8_t>>& payload) {
    return payload ? std::string(payload->begin(), payload->end()) : std::string("<none>");
}

}  // namespace

void NetDemo::Start() {
    startedAt = engine::Time::realtimeSinceStartup();
    key = Setting8("net.desKey");
    iv = Setting8("net.desIv");
    Open();
}

void NetDemo::Open() {
    auto& settings = engine::Settings::Global();
    std::string address = settings.GetString("demo.server.host", "127.0.0.1");
    int tcpPort = static_cast<int>(settings.GetInt("demo.server.tcpPort", 0));
    int kcpPort = static_cast<int>(settings.GetInt("demo.server.kcpPort", 0));
    tcp.address = address + ":" + std::to_string(tcpPort);
    kcp.address = address + ":" + std::to_string(kcpPort);
    // The clients' updaters go to an object of their own: binding moves it to the scene root
    // and keeps it across scene changes.
    engine::SceneObject* host = engine::SceneObject::Create("NetDemoClients");
    // Kept as a handle, so closing can tell whether the object still exists before destroying it.
    clientHost = host;

    // Each transport has its own try block, so a failure to open TCP is recorded on its exchange
    // and KCP is still attempted.
    try {
        tcpClient = TcpNet::NewInstance(address, tcpPort, host->transform(), [this] {
            tcp.connected = true;
            SendHello(tcp);
        });
        tcpClient->RegistFunc(kWelcome, [this](NetPayload p) { OnWelcome(tcp, p); });
        tcpClient->RegistFunc(kEchoReply, [this](NetPayload p) { OnEcho(tcp, p); });
        tcpClient->OnDisconnected([this] { tcp.failed = true; });
    } catch (const std::exception& e) {
        engine::LogError("NetDemo TCP: cannot connect to " + tcp.address + ": " + e.what());
        tcp.failed = true;
    }
    try {
        kcpClient = UDPNet::NewInstance(address, kcpPort, host->transform(), [this] {
            kcp.connected = true;
            SendHello(kcp);
        });
        kcpClient->RegisterFunc(kWelcome, [this](NetPayload p) { OnWelcome(kcp, p); });
        kcpClient->RegisterFunc(kEchoReply, [this](NetPayload p) { OnEcho(kcp, p); });
        kcpClient->OnDisconnected([this] { kcp.failed = true; });
        // A client can come back without a session and without an exception; marking the exchange
        // failed here records that as well.
        if (!kcpClient->HasSession()) kcp.failed = true;
    } catch (const std::exception& e) {
        engine::LogError("NetDemo KCP: cannot connect to " + kcp.address + ": " + e.what());
        kcp.failed = true;
    }
}

void NetDemo::Send(Exchange& exchange, int msgId, const std::string& text) {
    std::optional<std::vector<uint8_t>> payload =
        UtilsExtend::EncryptFromBytes(extend::AsBytes(text), key, iv);
    if (!payload) {
        exchange.failed = true;  // the cipher logged why
        return;
    }
    // The frame is a big-endian length, a big-endian message id, then the encrypted payload. The
    // length counts the id's 4 bytes but not its own: a 16-byte payload gives length 20 and a
    // frame of 24 bytes.
    auto length = TcpNet::IntoBytesBigEnd(static_cast<int>(payload->size()) + 4);
    auto id = TcpNet::IntoBytesBigEnd(msgId);
    std::vector<uint8_t> frame(length.begin(), length.end());
    frame.insert(frame.end(), id.begin(), id.end());
    frame.insert(frame.end(), payload->begin(), payload->end());
    // The exchange is recognised by its address, not by its contents, so callers must pass the
    // member itself and not a copy.
    if (&exchange == &tcp) {
        if (tcpClient) tcpClient->SendDataToServer(frame);
    } else if (kcpClient) {
        kcpClient->SendDataToServer(frame);
    }
}

void NetDemo::SendHello(Exchange& exchange) {
    engine::LogInfo("NetDemo " + exchange.name + ": connected to " + exchange.address +
                    ", sending \"hello demo\"");
    Send(exchange, kHello, "hello demo");
}

void NetDemo::OnWelcome(Exchange& exchange, const std::optional<std::vector<uint8_t>>& payload) {
    engine::LogInfo("NetDemo " + exchange.name + " received: " + Text(payload));
    // Any other text, such as the result of a different key, stops the conversation here: no echo
    // is sent and the exchange stays unwelcomed.
    if (Text(payload) != "welcome demo") return;
    exchange.welcomed = true;
    // The clock starts before the echo is encrypted and sent, so the measured time includes that
    // work as well as the wait until the reply is handled.
    exchange.echoSentAt = std::chrono::steady_clock::now();
    Send(exchange, kEcho, "echo demo");
}

void NetDemo::OnEcho(Exchange& exchange, const std::optional<std::vector<uint8_t>>& payload) {
    // A repeated reply is ignored, so the first measurement is the one logged.
    if (exchange.echoed) return;
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                          exchange.echoSentAt)
                    .count();
    exchange.echoed = true;
    char rounded[32];
    std::snprintf(rounded, sizeof rounded, "%.2f", ms);
    engine::LogInfo("NetDemo " + exchange.name + " echo round trip: " + rounded + " ms (\"" +
                    Text(payload) + "\")");
}

void NetDemo::Update() {
    if (done) return;
    bool settled = tcp.settled() && kcp.settled();
    // The limit covers both exchanges together, counted from Start, so one silent server can't
    // hold the demo up.
    bool late = engine::Time::realtimeSinceStartup() - startedAt >= kAnswerTimeoutSec;
    if (settled || late) Finish();
}

void NetDemo::Finish() {
    // Set first, so later updates return early and OnDestroy does not close the clients a second
    // time.
    done = true;
    for (Exchange* exchange : {&tcp, &kcp}) {
        if (!exchange->welcomed) {
            engine::LogWarning("NetDemo " + exchange->name + ": no game server answered at " +
                               exchange->address + " within five seconds");
        }
    }
    CloseClients();
    // Comes last, when the connections are already closed, so the owner's next stage starts
    // without them.
    if (onFinished) onFinished();
}

void NetDemo::CloseClients() {
    if (tcpClient) tcpClient->CloseAll();
    if (kcpClient) kcpClient->CloseAll();
    tcpClient.reset();
    kcpClient.reset();
    // The clients were given this object's transform, so they are closed and released before it is
    // destroyed.
    if (engine::SceneObject* host = clientHost.get()) engine::Destroy(host);
    clientHost.reset();
}

void NetDemo::OnDestroy() {
    // Destroyed in mid-exchange, the component still has to close the clients, whose callbacks
    // hold a pointer to it; onFinished is not called in this case.
    if (!done) CloseClients();
}

}  // namespace keel::demo
