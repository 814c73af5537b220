#include "net/detail/NetIo.h"

#include <exception>
#include <string>
#include <thread>
#include "net/detail/Asio.h"

#include "engine/Log.h"

namespace keel {
namespace {

class IoThread {
public:
    IoThread()
        : context(new asio::io_context(1)),
          guard(asio::make_work_guard(*context)),
          thread([this] { Run(); }) {
        id = thread.get_id();
    }

    // The thread ends before the process does. The context itself is left allocated: handlers
    // still queued hold clients whose clean-up posts to it.
    ~IoThread() {
        guard.reset();
        context->stop();
        if (thread.joinable()) thread.join();
    }

    void Run() {
        for (;;) {
            try {
                context->run();
                return;
            } catch (const std::exception& e) {
                // A completion must not take the thread down with it.
                engine::LogError(std::string("network I/O: ") + e.what());
            }
        }
    }

    asio::io_context* context;
    asio::executor_work_guard<asio::io_context::executor_type> guard;
    std::thread::id id;
    std::thread thread;
};

IoThread& Instance() {
    static IoThread io;
    return io;
}

}  // namespace

asio::io_context& NetIo::Context() {
    return *Instance().context;
}

bool NetIo::OnIoThread() {
    return Instance().id == std::this_thread::get_id();
}

}  // namespace keel
