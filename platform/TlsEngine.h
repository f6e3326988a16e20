#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace vitrano::platform {

// What the handshake showed of the server.
struct TlsPeerKey {
    // The SHA-256 of the certificate's public key (its DER SubjectPublicKeyInfo), in lower-case hex:
    // what `openssl x509 -pubkey | openssl pkey -pubin -outform der | sha256sum` prints.
    std::string sha256;
    // The certificate verifies against the system's trust store for the host name the engine was
    // made for.
    bool trustedBySystem = false;
};

// The client side of a TLS connection (1.2 or newer) as a transformation of bytes, with the system's
// own library (OpenSSL on Linux, Schannel on Windows): the caller moves the encrypted bytes between it
// and the socket, so that the waits stay the caller's. Failures are raised as platform::Failure, the
// library's words in ownWords.
class TlsEngine {
public:
    // For the server named hostName (a name or an IPv4 address, checked against its certificate).
    // With sessionOf, the new connection offers to resume that engine's session, as FTP servers ask of a
    // data connection.
    TlsEngine(const std::string& hostName, const TlsEngine* sessionOf);
    ~TlsEngine();
    TlsEngine(const TlsEngine&) = delete;
    TlsEngine& operator=(const TlsEngine&) = delete;

    // Advances the handshake with the bytes received so far: true once it is complete, false while
    // it waits for more of the server's bytes (takeOutgoing() may hold some for the server meanwhile).
    bool handshake();
    // Encrypted bytes from the server.
    void putReceived(std::string_view bytes);
    // Encrypted bytes for the server, taken out.
    std::string takeOutgoing();
    // Encrypts bytes for the server (takeOutgoing() then holds them).
    void encrypt(std::string_view bytes);
    // Up to buffer's size of the bytes decrypted from what was received; 0 when more must come first.
    // ended turns true once the server closed the TLS connection (close_notify).
    std::size_t decrypt(std::span<char> buffer, bool& ended);
    // Tells the server that nothing more comes (close_notify, in takeOutgoing()).
    void closeNotify();

    TlsPeerKey peerKey() const;
    // Whether the handshake resumed the session offered.
    bool resumed() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace vitrano::platform
