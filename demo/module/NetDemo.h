// The demo module's network part: once started it connects to the demo game server with the TCP
// client and with the KCP client, sends "hello demo" on both, logs each "welcome demo" and one
// echo round trip, closes both clients and calls onFinished. When no game server answers within
// five seconds (real time) it logs that and finishes all the same.
//
// Settings: "demo.server.host" (default 127.0.0.1), "demo.server.tcpPort", "demo.server.kcpPort",
// and the cipher "net.desKey" / "net.desIv" shared with the server.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/Component.h"
#include "engine/Handle.h"

namespace keel {
class TcpNet;
class UDPNet;
}  // namespace keel

namespace keel::engine {
class SceneObject;
}

namespace keel::demo {

class NetDemo : public engine::Component {
public:
    static constexpr float kAnswerTimeoutSec = 5;

    std::function<void()> onFinished;

    void Start() override;
    void Update() override;
    void OnDestroy() override;

    bool finished() const { return done; }
    // What each transport achieved (for the launcher's summary and the tests).
    bool tcpWelcomed() const { return tcp.welcomed; }
    bool tcpEchoed() const { return tcp.echoed; }
    bool kcpWelcomed() const { return kcp.welcomed; }
    bool kcpEchoed() const { return kcp.echoed; }

private:
    struct Exchange {
        explicit Exchange(std::string label) : name(std::move(label)) {}
        std::string name;  // "TCP" or "KCP"
        std::string address;
        bool connected = false;
        bool welcomed = false;
        bool echoed = false;
        bool failed = false;
        std::chrono::steady_clock::time_point echoSentAt;
        bool settled() const { return echoed || failed; }
    };

    void Open();
    void SendHello(Exchange& exchange);
    void OnWelcome(Exchange& exchange, const std::optional<std::vector<uint8_t>>& payload);
    void OnEcho(Exchange& exchange, const std::optional<std::vector<uint8_t>>& payload);
    void Send(Exchange& exchange, int msgId, const std::string& text);
    void Finish();
    void CloseClients();

    Exchange tcp{"TCP"}, kcp{"KCP"};
    std::shared_ptr<TcpNet> tcpClient;
    std::shared_ptr<UDPNet> kcpClient;
    engine::Handle<engine::SceneObject> clientHost;
    std::vector<uint8_t> key, iv;
    float startedAt = 0;
    bool done = false;
};

}  // namespace keel::demo
