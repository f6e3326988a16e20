#include "CrmStallingProxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace vitrano::testing {
namespace {

// Port 0 lets the kernel pick a free port.
sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// send may write only part of the buffer, so it loops. MSG_NOSIGNAL turns a closed peer into a
// false return instead of a SIGPIPE that would kill the test process.
bool sendAll(int socket, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t sent = ::send(socket, data, size, MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

} // namespace

StallingCrmProxy::StallingCrmProxy(int forwarded) : forwarded_(forwarded) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    // getsockname reads back the port the kernel chose for the port-0 bind.
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("cannot listen on 127.0.0.1");
    port_ = ntohs(address.sin_port);
    // Started last, after port_ is set and the listener is ready.
    acceptor_ = std::thread([this] { acceptClients(); });
}

StallingCrmProxy::~StallingCrmProxy() {
    ::shutdown(listener_, SHUT_RDWR);
    // Joined before the close, so the acceptor never touches a closed or reused descriptor.
    acceptor_.join();
    ::close(listener_);
    const std::lock_guard lock(mutex_);
    for (const auto& link : links_) {
        ::shutdown(link->client, SHUT_RDWR);
        ::shutdown(link->server, SHUT_RDWR);
    }
    // Threads are joined before their sockets are closed, so no recv or send runs on a descriptor
    // number that may have been reused.
    for (auto& thread : threads_)
        thread.join();
    for (const auto& link : links_) {
        ::close(link->client);
        ::close(link->server);
    }
}

void StallingCrmProxy::acceptClients() {
    for (;;) {
        const int client = ::accept(listener_, nullptr, nullptr);
        // accept fails once the destructor shuts the listener, and that ends the thread.
        if (client < 0)
            return;
        // A link quiet for that long is closed: a test whose call the agent does not bound then
        // fails instead of hanging.
        const timeval quietLimit{20, 0};
        auto link = std::make_unique<Link>();
        link->client = client;
        link->server = ::socket(AF_INET, SOCK_STREAM, 0);
        const sockaddr_in server = loopback(3050);
        if (::connect(link->server, reinterpret_cast<const sockaddr*>(&server), sizeof server) != 0)
            ::shutdown(client, SHUT_RDWR);
        for (const int socket : {link->client, link->server})
            ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &quietLimit, sizeof quietLimit);
        const std::lock_guard lock(mutex_);
        // Each Link sits behind a unique_ptr, so the reference captured by its threads stays valid
        // as the vector grows.
        Link& added = *links_.emplace_back(std::move(link));
        threads_.emplace_back([this, &added] { forward(added, true); });
        threads_.emplace_back([this, &added] { forward(added, false); });
    }
}

void StallingCrmProxy::forward(Link& link, bool fromClient) {
    const int from = fromClient ? link.client : link.server;
    const int to = fromClient ? link.server : link.client;
    char buffer[65536];
    for (;;) {
        const ssize_t received = ::recv(from, buffer, sizeof buffer, 0);
        if (received <= 0)
            break;
        if (fromClient) {
            messages_ = ++link.messages;
            // exchange lets only one link ever stall. With forwarded_ at 3, the first link to
            // reach its fourth client read stalls. Links reaching four later find stalled_ already
            // true and keep forwarding.
            if (link.messages > forwarded_ && !stalled_.exchange(true))
                link.stalled = true;
        }
        // A stalled link keeps reading but drops everything in both directions, because the
        // server-side thread sees the same atomic flag.
        if (!link.stalled && !sendAll(to, buffer, static_cast<std::size_t>(received)))
            break;
    }
    ::shutdown(to, SHUT_RDWR);
}

} // namespace vitrano::testing
