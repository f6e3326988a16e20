/*
 * Linux socket tuning: turns on TCP keep-alive with the given idle time and probe interval, and
 * leaves the send buffer as the system sets it.
 */
#include "platform/SocketOptions.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace vitrano::platform {

bool keepConnectionAlive(NativeSocket socket, std::chrono::seconds idle, std::chrono::seconds interval) {
    const int fd = static_cast<int>(socket);
    const int on = 1, idleSeconds = static_cast<int>(idle.count()),
              intervalSeconds = static_cast<int>(interval.count());
    // Stops at the first option that fails and returns false, leaving the later options unset. The
    // durations are narrowed to int seconds, as the options take.
    return setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) == 0 &&
           setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idleSeconds, sizeof idleSeconds) == 0 &&
           setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &intervalSeconds, sizeof intervalSeconds) == 0;
}

void fitSendBufferToPath(NativeSocket) {}

} // namespace vitrano::platform
