// A loopback HTTP server for tests: serves a folder on 127.0.0.1 at a free port, with fault
// injection per path (status codes, broken transfers, delays, slow bodies, ranges off) and a
// log of the requests it saw. Starts in the constructor, stops in the destructor.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace keel::test {

class HttpTestServer {
public:
    // What the server does for the requests of one path ("/a/b"; "*" for every path).
    struct Fault {
        int status = 0;              // answer this status (with a short body) instead of the file
        int64_t breakAfter = -1;     // send this many body bytes, then drop the connection
        int delayMs = 0;             // wait before answering
        int64_t bytesPerSecond = 0;  // pace the body at this rate (0: full speed)
        bool noRanges = false;       // ignore Range headers: always send the whole file
        int times = -1;              // applies to this many requests, then is gone (-1: always)
    };
    struct Seen {
        std::string method;
        std::string path;
        std::string range;  // the Range header, empty when none
    };
    // A handler for a path of its own: gets method, path, body and the form or query fields;
    // returns status and body.
    struct Reply {
        int status = 200;
        std::string body;
        std::string contentType = "text/plain";
    };
    using Handler = std::function<Reply(const std::string& method, const std::string& body,
                                        const std::multimap<std::string, std::string>& params)>;

    // Serves `root` (may be empty: only handlers then). Throws std::runtime_error when it
    // cannot listen.
    explicit HttpTestServer(std::string root = "");
    ~HttpTestServer();
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    int port() const { return boundPort; }
    // "127.0.0.1:<port>"
    std::string hostPort() const;
    // "http://127.0.0.1:<port>" followed by `path` (which should start with "/").
    std::string url(const std::string& path = "") const;

    void SetRoot(std::string root);
    void SetFault(const std::string& path, Fault fault);
    void ClearFaults();
    void SetHandler(const std::string& path, Handler handler);

    // Requests seen so far, oldest first.
    std::vector<Seen> requests() const;
    int requestCount(const std::string& path) const;
    void ClearLog();

    // Stops listening now (the destructor does it too); a refused connection follows.
    void Stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
    int boundPort = 0;
};

}  // namespace keel::test
