#pragma once

#include <atomic>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vitrano::testing {

// A TCP proxy on 127.0.0.1 in front of the CRM test server on 127.0.0.1:3050, as a server that stops
// answering in the middle of a conversation. It forwards the first `forwarded` messages of each
// connection's client, with the server's answers; at the next one, the first connection to get there
// stalls: nothing more goes either way on it. Other connections go on. The client's messages are
// counted, not read (they are encrypted): a message is what one read takes, as the client waits for
// the answer to each. A connection quiet for 20 s is closed, and destroying the proxy closes every
// connection: a call stuck on one then ends with a network error.
class StallingCrmProxy {
public:
    explicit StallingCrmProxy(int forwarded = std::numeric_limits<int>::max());
    ~StallingCrmProxy();
    StallingCrmProxy(const StallingCrmProxy&) = delete;
    StallingCrmProxy& operator=(const StallingCrmProxy&) = delete;

    int port() const { return port_; }
    bool stalled() const { return stalled_; }
    // The client's messages on the connection that had one last.
    int messages() const { return messages_; }

private:
    struct Link {
        int client = -1;
        int server = -1;
        int messages = 0; // the client's, counted by its thread
        std::atomic<bool> stalled{false};
    };

    void acceptClients();
    void forward(Link& link, bool fromClient);

    int forwarded_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<int> messages_{0};
    std::atomic<bool> stalled_{false};
    std::mutex mutex_;
    std::vector<std::unique_ptr<Link>> links_;
    std::vector<std::thread> threads_;
    std::thread acceptor_;
};

} // namespace vitrano::testing
