// TLS over OpenSSL with memory BIOs: the engine never touches the socket.
#include "platform/Failure.h"
#include "platform/TlsEngine.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>

namespace vitrano::platform {
namespace {

// The library's words for what failed last, its error queue emptied.
std::string libraryWords() {
    // Drains OpenSSL's error queue, so a later failure reports only its own codes; several errors
    // are joined with "; ".
    std::string words;
    while (const unsigned long code = ERR_get_error()) {
        char text[256];
        ERR_error_string_n(code, text, sizeof text);
        words += (words.empty() ? "" : "; ") + std::string(text);
    }
    return words.empty() ? "unknown TLS error" : words;
}

[[noreturn]] void raise(const std::string& what) {
    const std::string words = libraryWords();
    // The library's text goes both into the message and, on its own, into ownWords.
    throw Failure(FailureKind::Unexpected, what + ": " + words, {.ownWords = words});
}

bool isIpv4Address(const std::string& host) {
    in_addr address{};
    // Only dotted IPv4 text counts; any other host, an IPv6 literal included, is treated as a
    // name.
    return inet_pton(AF_INET, host.c_str(), &address) == 1;
}

SSL_CTX* newContext() {
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    if (!context)
        raise("Cannot create a TLS context");
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    // The system's trust store; a server it does not vouch for is judged by its pinned key instead.
    SSL_CTX_set_default_verify_paths(context);
    // With SSL_VERIFY_NONE the handshake goes on whatever the chain is; OpenSSL still records the
    // verification result, and peerKey reads it.
    SSL_CTX_set_verify(context, SSL_VERIFY_NONE, nullptr);
    return context;
}

std::string hex(const unsigned char* bytes, unsigned int size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < size; ++i) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 15];
    }
    return text;
}

} // namespace

// The context is reference-counted and each engine holds one reference, so a shared context lives
// until the last engine holding it goes.
struct TlsEngine::State {
    SSL_CTX* context = nullptr; // shared with the engines that resume this one's session
    SSL* ssl = nullptr;
    BIO* received = nullptr; // owned by ssl
    BIO* outgoing = nullptr; // owned by ssl

    ~State() {
        // SSL_free also frees both memory BIOs, which SSL_set_bio handed over to it.
        SSL_free(ssl);
        SSL_CTX_free(context);
    }
};

TlsEngine::TlsEngine(const std::string& hostName, const TlsEngine* sessionOf) : state_(std::make_unique<State>()) {
    State& s = *state_;
    if (sessionOf) {
        s.context = sessionOf->state_->context;
        // The shared context gains a reference that the State destructor releases. A throw later
        // in the constructor still runs that destructor, because state_ is already built.
        SSL_CTX_up_ref(s.context);
    } else {
        s.context = newContext();
    }
    s.ssl = SSL_new(s.context);
    if (!s.ssl)
        raise("Cannot create a TLS connection");
    s.received = BIO_new(BIO_s_mem());
    s.outgoing = BIO_new(BIO_s_mem());
    // An empty BIO means "more to come", not the end of the connection.
    BIO_set_mem_eof_return(s.received, -1);
    SSL_set_bio(s.ssl, s.received, s.outgoing);
    // Client role: the first handshake() call writes the ClientHello into outgoing.
    SSL_set_connect_state(s.ssl);

    X509_VERIFY_PARAM* verify = SSL_get0_param(s.ssl);
    if (isIpv4Address(hostName)) {
        // An address is checked against the certificate's IP entries and is sent without SNI,
        // which carries host names only.
        X509_VERIFY_PARAM_set1_ip_asc(verify, hostName.c_str());
    } else {
        SSL_set_tlsext_host_name(s.ssl, hostName.c_str());
        SSL_set1_host(s.ssl, hostName.c_str());
    }
    if (sessionOf) {
        // SSL_get1_session adds a reference and SSL_set_session takes its own, so this one is
        // freed at once. Without a session, the handshake is a full one.
        if (SSL_SESSION* session = SSL_get1_session(sessionOf->state_->ssl)) {
            SSL_set_session(s.ssl, session);
            SSL_SESSION_free(session);
        }
    }
}

TlsEngine::~TlsEngine() = default;

bool TlsEngine::handshake() {
    const int done = SSL_do_handshake(state_->ssl);
    if (done == 1)
        return true;
    const int error = SSL_get_error(state_->ssl, done);
    // Memory BIOs never block: WANT_READ asks for putReceived, and any bytes waiting in
    // takeOutgoing go to the server first.
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE)
        return false;
    raise("TLS handshake failed");
}

void TlsEngine::putReceived(std::string_view bytes) {
    if (!bytes.empty() && BIO_write(state_->received, bytes.data(), static_cast<int>(bytes.size())) <= 0)
        raise("Cannot buffer received TLS bytes");
}

std::string TlsEngine::takeOutgoing() {
    std::string bytes(BIO_ctrl_pending(state_->outgoing), '\0');
    if (!bytes.empty() && BIO_read(state_->outgoing, bytes.data(), static_cast<int>(bytes.size())) <= 0)
        raise("Cannot take TLS bytes to send");
    return bytes;
}

void TlsEngine::encrypt(std::string_view bytes) {
    // SSL_write_ex may take only part of the bytes, so the loop goes on until all of them are
    // encrypted into the outgoing BIO.
    while (!bytes.empty()) {
        std::size_t written = 0;
        if (SSL_write_ex(state_->ssl, bytes.data(), bytes.size(), &written) != 1)
            raise("TLS write failed");
        bytes.remove_prefix(written);
    }
}

std::size_t TlsEngine::decrypt(std::span<char> buffer, bool& ended) {
    std::size_t read = 0;
    if (SSL_read_ex(state_->ssl, buffer.data(), buffer.size(), &read) == 1)
        return read;
    // WANT_READ means a record is still incomplete, so more bytes must be put in first.
    switch (SSL_get_error(state_->ssl, 0)) {
    case SSL_ERROR_WANT_READ:
    case SSL_ERROR_WANT_WRITE:
        return 0;
    case SSL_ERROR_ZERO_RETURN:
        ended = true;
        return 0;
    default:
        raise("TLS read failed");
    }
}

void TlsEngine::closeNotify() {
    // Only queues close_notify and does not wait for the server's reply; errors are cleared so
    // they do not appear in a later failure's words.
    SSL_shutdown(state_->ssl);
    ERR_clear_error();
}

TlsPeerKey TlsEngine::peerKey() const {
    X509* certificate = SSL_get0_peer_certificate(state_->ssl);
    if (!certificate)
        throw Failure("The TLS server sent no certificate.");
    unsigned char* der = nullptr;
    // i2d allocates der, which is freed right after the digest, whether or not the digest
    // succeeded.
    const int size = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(certificate), &der);
    if (size <= 0)
        raise("Cannot read the server's public key");
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestSize = 0;
    const int digested = EVP_Digest(der, static_cast<std::size_t>(size), digest, &digestSize, EVP_sha256(), nullptr);
    OPENSSL_free(der);
    if (digested != 1)
        raise("Cannot digest the server's public key");
    // trustedBySystem holds the result of the chain and host checks set up in the constructor, so
    // it means something only once the handshake has completed.
    return {hex(digest, digestSize), SSL_get_verify_result(state_->ssl) == X509_V_OK};
}

bool TlsEngine::resumed() const {
    return SSL_session_reused(state_->ssl) == 1;
}

} // namespace vitrano::platform
