#include "platform/SocketOptions.h"

// mstcpip.h needs Winsock's types declared first.
// clang-format off
#include <winsock2.h>
#include <mstcpip.h>
// clang-format on

namespace vitrano::platform {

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

} // namespace vitrano::platform
