// This build has no TLS: its FTP connections stay plain, as they always were.
#include "platform/Failure.h"
#include "platform/TlsEngine.h"

namespace vitrano::platform {
namespace {

// Every member of the engine except available and the destructor ends here by throwing this
// Failure.
[[noreturn]] void unavailable() {
    throw Failure("TLS not available on this build");
}

} // namespace

struct TlsEngine::State {};

// Always false in this build; no engine can be constructed, because the constructor throws.
bool TlsEngine::available() {
    return false;
}

TlsEngine::TlsEngine(const std::string&, const TlsEngine*) {
    unavailable();
}
TlsEngine::~TlsEngine() = default;
// unavailable is noreturn, so these members need no return statement.
bool TlsEngine::handshake() {
    unavailable();
}
void TlsEngine::putReceived(std::string_view) {
    unavailable();
}
std::string TlsEngine::takeOutgoing() {
    unavailable();
}
void TlsEngine::encrypt(std::string_view) {
    unavailable();
}
std::size_t TlsEngine::decrypt(std::span<char>, bool&) {
    unavailable();
}
void TlsEngine::closeNotify() {
    unavailable();
}
TlsPeerKey TlsEngine::peerKey() const {
    unavailable();
}
bool TlsEngine::resumed() const {
    unavailable();
}

} // namespace vitrano::platform
