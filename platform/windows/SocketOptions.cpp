#include "platform/SocketOptions.h"

// mstcpip.h needs Winsock's types declared first.
// clang-format off
#include <winsock2.h>
#include <mstcpip.h>
// clang-format on

#include <algorithm>
#include <climits>

namespace vitrano::platform {
namespace {

// _IOR('t', 123, ULONG) of ws2def.h, which MinGW's headers lack.
constexpr DWORD kIdealSendBacklogQuery = 0x4004747B;

} // namespace

// SIO_KEEPALIVE_VALS switches the probes on with both times at once, from Windows 2000 on.
bool keepConnectionAlive(NativeSocket socket, std::chrono::seconds idle, std::chrono::seconds interval) {
    tcp_keepalive settings{};
    settings.onoff = 1;
    settings.keepalivetime = static_cast<ULONG>(std::chrono::milliseconds(idle).count());
    settings.keepaliveinterval = static_cast<ULONG>(std::chrono::milliseconds(interval).count());
    DWORD returned = 0;
    return WSAIoctl(static_cast<SOCKET>(socket), SIO_KEEPALIVE_VALS, &settings, sizeof settings, nullptr, 0,
                    &returned, nullptr, nullptr) == 0;
}

// The ideal send backlog changes with the connection's window: it is asked again before each send.
void fitSendBufferToPath(NativeSocket socket) {
    const auto handle = static_cast<SOCKET>(socket);
    ULONG ideal = 0;
    DWORD returned = 0;
    if (WSAIoctl(handle, kIdealSendBacklogQuery, nullptr, 0, &ideal, sizeof ideal, &returned, nullptr,
                 nullptr) != 0)
        return;
    int current = 0, length = sizeof current;
    if (getsockopt(handle, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<char*>(&current), &length) != 0)
        return;
    if (ideal > static_cast<ULONG>(current)) {
        const int wanted = static_cast<int>(std::min<ULONG>(ideal, INT_MAX));
        setsockopt(handle, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&wanted), sizeof wanted);
    }
}

} // namespace vitrano::platform
