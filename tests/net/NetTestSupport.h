// Shared pieces of the client tests: a world with the cipher settings and short heartbeat ticks,
// a host object for the clients, and a real-time wait that steps frames meanwhile.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/SceneObject.h"
#include "engine/Settings.h"
#include "engine/test/World.h"
#include "net/FrameServers.h"
#include "net/TcpNet.h"
#include "net/UDPNet.h"
#include "util/DesCbc.h"

namespace keel::test {

inline const Bytes kTestKey = {'n', 'e', 't', 'k', 'e', 'y', '0', '1'};
inline const Bytes kTestIv = {'n', 'e', 't', 'i', 'v', '0', '0', '1'};

inline Bytes Text(const std::string& text) {
    return Bytes(text.begin(), text.end());
}
inline Bytes Enc(const std::string& text) {
    return DesCbc::Encrypt(Text(text), kTestKey, kTestIv);
}
inline std::string Plain(const Bytes& cipher) {
    Bytes plain = DesCbc::Decrypt(cipher, kTestKey, kTestIv);
    return std::string(plain.begin(), plain.end());
}
inline Bytes Beat() {
    return Bytes(NetFrame::heartBeatBytes.begin(), NetFrame::heartBeatBytes.end());
}

// The object a test expects to exist; a missing one fails the test instead of crashing it.
template <class T>
T& Must(T* object) {
    if (!object) throw std::runtime_error("expected an object, got none");
    return *object;
}

class NetWorld : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Settings::Global().Set("net.desKey", "netkey01");
        engine::Settings::Global().Set("net.desIv", "netiv001");
        TcpNet::heartBeatTickMs = 10;
        UDPNet::heartBeatTickMs = 10;
        TcpNet::onBackEnd = false;
        host = engine::SceneObject::Create("NetHost");
    }
    void TearDown() override {
        for (auto& c : tcpClients)
            c->CloseAll();
        for (auto& c : udpClients)
            c->CloseAll();
        world.Step();
        TcpNet::heartBeatTickMs = 1000;
        UDPNet::heartBeatTickMs = 1000;
    }

    // Steps frames in real time until `done` holds (checked between frames) or time runs out.
    template <class Pred>
    bool StepUntil(Pred done, std::chrono::milliseconds timeout = std::chrono::seconds(10),
                   float dt = engine::test::World::kFrame) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            world.Step(dt);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    // Waits in real time without stepping frames.
    template <class Pred>
    static bool WaitUntil(Pred done, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    std::shared_ptr<TcpNet> Tcp(const std::string& addr, int port,
                                std::function<void()> connected = {}) {
        auto client = TcpNet::NewInstance(addr, port, host->transform(), std::move(connected));
        tcpClients.push_back(client);
        return client;
    }
    std::shared_ptr<UDPNet> Udp(const std::string& addr, int port,
                                std::function<void()> connected = {}) {
        auto client = UDPNet::NewInstance(addr, port, host->transform(), std::move(connected));
        udpClients.push_back(client);
        return client;
    }
    template <class T>
    size_t UpdatersOnHost() const {
        return host->GetComponents<T>().size();
    }

    engine::test::World world;
    engine::SceneObject* host = nullptr;
    std::vector<std::shared_ptr<TcpNet>> tcpClients;
    std::vector<std::shared_ptr<UDPNet>> udpClients;
};

}  // namespace keel::test
