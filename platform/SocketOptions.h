#pragma once

#include <chrono>
#include <cstdint>

namespace vitrano::platform {

// A connected TCP socket of the system: a file descriptor on Linux, a SOCKET on Windows.
using NativeSocket = std::uintptr_t;

// Has the system probe the connection once it has been idle for `idle`, then every `interval`, so
// that a NAT or a mobile carrier that drops idle connections keeps it, and a peer that is gone is
// noticed. Returns false when the system refused: the connection then works on without probes.
bool keepConnectionAlive(NativeSocket socket, std::chrono::seconds idle, std::chrono::seconds interval);

// Lets the socket's send buffer grow to what the path can hold in flight. A sender that has one
// send outstanding at a time, as the upload does, otherwise leaves a link with a real round trip
// idle between sends on Windows; there the buffer is raised to the ideal send backlog the system
// measures, never lowered. Elsewhere the system tunes the buffer itself and nothing is done.
void fitSendBufferToPath(NativeSocket socket);

} // namespace vitrano::platform
