// The process's one network I/O thread: every socket completion of the TCP clients runs on it,
// in the order the work was posted. Started on first use, stopped when the process ends.
#pragma once

namespace asio {
class io_context;
}

namespace keel {

class NetIo {
public:
    // The context whose completions the I/O thread runs.
    static asio::io_context& Context();
    // True on the I/O thread itself.
    static bool OnIoThread();
};

}  // namespace keel
