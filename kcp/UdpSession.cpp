/*
 * Carries one KCP byte stream over a connected, non-blocking UDP socket. Connect creates the
 * socket and the control block together, and Close drops both. Outgoing datagrams leave through
 * the callback given to the control block. Incoming ones are fed to it by Drain, which runs only
 * inside Recv and Update, so a caller has to keep calling one of them for the stream to advance.
 */
#include "kcp/UdpSession.h"

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>

namespace keel::kcp {
namespace {

// Larger than the biggest payload UDP can carry without jumbograms, so recv cannot cut a datagram
// short.
constexpr size_t kDatagramMax = 65536;

uint32_t RandomConv() {
    static thread_local std::mt19937 engine{std::random_device{}()};
    return std::uniform_int_distribution<uint32_t>(1, 2147483646)(engine);
}

}  // namespace

UdpSession::UdpSession() : datagram(new uint8_t[kDatagramMax]) {}

UdpSession::~UdpSession() {
    Close();
}

uint32_t UdpSession::NowMs() const {
    using namespace std::chrono;
    // The cast keeps the low 32 bits, so the value wraps after about 49.7 days.
    return static_cast<uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void UdpSession::Connect(const std::string& host, uint16_t port) {
    Close();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    int rc = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
    if (rc != 0 || found == nullptr) {
        throw SessionError(rc == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(rc));
    }
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> guard(found, freeaddrinfo);
    int sock = ::socket(found->ai_family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (sock < 0) throw SessionError(std::strerror(errno));
    if (::connect(sock, found->ai_addr, found->ai_addrlen) != 0) {
        // Saves errno first, because close may overwrite it.
        int err = errno;
        ::close(sock);
        throw SessionError(std::strerror(err));
    }
    fd = sock;
    connected = true;
    control = std::make_unique<Kcp>(RandomConv(), [this](const uint8_t* data, size_t size) {
        // A datagram the kernel refuses is lost like one lost on the way; KCP resends it.
        if (fd >= 0) (void)::send(fd, data, size, MSG_NOSIGNAL);
    });
    control->SetNoDelay(0, 30, 2, true);
    control->SetStream(true);
    control->Update(NowMs());
}

void UdpSession::Drain() {
    control->Update(NowMs());
    bool any = false;
    for (;;) {
        ssize_t n = ::recv(fd, datagram.get(), kDatagramMax, MSG_DONTWAIT);
        if (n < 0) {
            // A refused datagram (nobody listens yet) leaves the socket usable; KCP retries.
            if (errno == EINTR || errno == ECONNREFUSED) continue;
            break;
        }
        control->Input(datagram.get(), static_cast<size_t>(n));
        any = true;
    }
    if (any && ackNoDelay) control->Flush();
}

int UdpSession::Send(const uint8_t* data, size_t size) {
    if (!IsConnected()) return -1;
    // Rounds up to whole segments: with an mss of 1000, 2500 bytes give 3499 / 1000 = 3. The bytes
    // are refused as a whole when these segments would pass the limit.
    size_t needed = (size + control->mss() - 1) / control->mss();
    if (control->WaitSnd() + needed > sendLimit) return 0;
    int taken = control->Send(data, size);
    if (taken < 0) return 0;
    if (!writeDelay) {
        control->Update(NowMs());
        control->Flush();
    }
    return taken;
}

int UdpSession::Recv(uint8_t* buffer, size_t offset, size_t size) {
    if (!IsConnected()) return -1;
    Drain();
    int n = control->Recv(buffer + offset, size);
    return n < 0 ? 0 : n;
}

void UdpSession::Update() {
    if (!IsConnected()) return;
    Drain();
    control->Update(NowMs());
}

void UdpSession::Close() {
    // The last flush comes before the descriptor is closed, since the output callback sends
    // nothing once fd is negative.
    if (control) control->Flush();
    if (fd >= 0) ::close(fd);
    fd = -1;
    connected = false;
    control.reset();
}

}  // namespace keel::kcp
