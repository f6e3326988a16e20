// TLS over the system's Schannel (SSPI) with the bytes in memory: the engine never touches the
// socket, and the program carries no cryptography of its own.
#define SECURITY_WIN32
#include "platform/Failure.h"
#include "platform/TlsEngine.h"
#include "platform/windows/WideText.h"

#include <windows.h>

#include <bcrypt.h>
#include <schannel.h>
#include <security.h>
#include <wincrypt.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

namespace vitrano::platform {
namespace {

// Gives the system's words for the status followed by its hexadecimal code, or the code alone when
// the system has no words for it.
std::string statusText(SECURITY_STATUS status) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(status));
    const std::string words = windows::systemErrorText(static_cast<DWORD>(status));
    return words.empty() ? std::string(code) : words + " (" + code + ")";
}

// The message puts what before the status text, and ownWords carries the status text alone.
[[noreturn]] void raise(const std::string& what, SECURITY_STATUS status) {
    const std::string words = statusText(status);
    throw Failure(FailureKind::Unexpected, what + ": " + words, {.ownWords = words});
}

// The client's credentials: TLS 1.2, the server's certificate judged by the caller (the system's
// trust store or the key remembered), Schannel's session cache shared by the engines that hold them.
struct Credentials {
    // Manual validation turns off Schannel's own check of the server certificate and leaves
    // peerKey to judge it; NO_DEFAULT_CREDS keeps any client certificate from being offered.
    // Failure throws, so an existing object always holds an acquired handle.
    Credentials() {
        SCHANNEL_CRED settings{};
        settings.dwVersion = SCHANNEL_CRED_VERSION;
        settings.grbitEnabledProtocols = SP_PROT_TLS1_2_CLIENT;
        settings.dwFlags = SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS | SCH_USE_STRONG_CRYPTO;
        const SECURITY_STATUS status =
            AcquireCredentialsHandleW(nullptr, const_cast<wchar_t*>(UNISP_NAME_W), SECPKG_CRED_OUTBOUND, nullptr,
                                      &settings, nullptr, nullptr, &handle, nullptr);
        if (status != SEC_E_OK)
            raise("Cannot acquire TLS credentials", status);
    }
    // Copying is deleted because two copies would free the same handle; engines share one object
    // through shared_ptr instead.
    ~Credentials() { FreeCredentialsHandle(&handle); }
    Credentials(const Credentials&) = delete;
    Credentials& operator=(const Credentials&) = delete;

    CredHandle handle{};
};

// The content type of an alert record, which a TLS 1.2 record's header names in clear.
constexpr unsigned char kAlertRecord = 21;

// With ALLOCATE_MEMORY, Schannel allocates each output token, which is freed with
// FreeContextBuffer after it is copied; STREAM selects the header, data and trailer layout that
// encrypt and decrypt use.
constexpr DWORD kContextFlags = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT | ISC_REQ_CONFIDENTIALITY |
                                ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM;

// The handles are released before any throw. The digest becomes 64 lowercase hex digits, high
// nibble first: byte 0xa5 gives "a5".
std::string sha256Hex(const BYTE* bytes, DWORD size) {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    unsigned char digest[32];
    const bool done = BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) == 0 &&
                      BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0) == 0 &&
                      BCryptHashData(hash, const_cast<BYTE*>(bytes), size, 0) == 0 &&
                      BCryptFinishHash(hash, digest, sizeof digest, 0) == 0;
    if (hash)
        BCryptDestroyHash(hash);
    if (algorithm)
        BCryptCloseAlgorithmProvider(algorithm, 0);
    if (!done)
        throw Failure("Cannot digest the server's public key.");
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (const unsigned char byte : digest) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 15];
    }
    return text;
}

// Whether the system's trust store vouches for the certificate as the server's of that name.
bool trustedBySystem(PCCERT_CONTEXT certificate, const std::wstring& serverName) {
    // The chain is built with the certificate's own store, which supplies the intermediates the
    // server sent; the SSL server policy then checks the chain and the name.
    CERT_CHAIN_PARA chainParameters{};
    chainParameters.cbSize = sizeof chainParameters;
    PCCERT_CHAIN_CONTEXT chain = nullptr;
    // A chain that cannot be built counts as not trusted rather than as an error.
    if (!CertGetCertificateChain(nullptr, certificate, nullptr, certificate->hCertStore, &chainParameters, 0,
                                 nullptr, &chain))
        return false;
    SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
    ssl.cbSize = sizeof ssl;
    ssl.dwAuthType = AUTHTYPE_SERVER;
    ssl.pwszServerName = const_cast<wchar_t*>(serverName.c_str());
    CERT_CHAIN_POLICY_PARA policy{};
    policy.cbSize = sizeof policy;
    policy.pvExtraPolicyPara = &ssl;
    CERT_CHAIN_POLICY_STATUS status{};
    status.cbSize = sizeof status;
    // A TRUE return only means the check ran; the verdict is in status.dwError.
    const bool verified = CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy, &status) &&
                          status.dwError == 0;
    CertFreeCertificateChain(chain);
    return verified;
}

} // namespace

struct TlsEngine::State {
    ~State() {
        if (hasContext)
            DeleteSecurityContext(&context);
    }

    // Takes what a call left unread (SECBUFFER_EXTRA) as the start of the bytes received.
    void keepExtra(const SecBuffer& buffer) {
        // SECBUFFER_EXTRA counts bytes at the end of the input that the call did not use, so only
        // the last cbBuffer bytes are kept; otherwise all of the input was used. Example: 300
        // bytes received, 40 extra: the first 260 are dropped.
        if (buffer.BufferType == SECBUFFER_EXTRA && buffer.cbBuffer > 0)
            received.erase(0, received.size() - buffer.cbBuffer);
        else
            received.clear();
    }

    // Shared with the engines created from this one, so they reuse its session cache.
    std::shared_ptr<Credentials> credentials;
    std::wstring serverName;
    CtxtHandle context{};
    // False until the first InitializeSecurityContextW call; later calls and the destructor depend
    // on it.
    bool hasContext = false;
    // Header, trailer and maximum message sizes, read once the handshake completes; encrypt
    // depends on them.
    SecPkgContext_StreamSizes sizes{};
    std::string received; // encrypted bytes not used yet
    std::string outgoing;
    std::string plain; // decrypted bytes not handed out yet
};

TlsEngine::TlsEngine(const std::string& hostName, const TlsEngine* sessionOf) : state_(std::make_unique<State>()) {
    // Schannel resumes the session of the same credentials and server name by itself.
    state_->credentials = sessionOf ? sessionOf->state_->credentials : std::make_shared<Credentials>();
    state_->serverName = windows::wide(hostName);
}

TlsEngine::~TlsEngine() = default;

// Returns true once the handshake is complete and false while it needs more bytes from the server.
// Each call feeds in everything received so far, and tokens to send build up in outgoing,
// including when false is returned.
bool TlsEngine::handshake() {
    State& s = *state_;
    for (;;) {
        SecBuffer input[2] = {{static_cast<unsigned long>(s.received.size()), SECBUFFER_TOKEN, s.received.data()},
                              {0, SECBUFFER_EMPTY, nullptr}};
        SecBufferDesc inputs{SECBUFFER_VERSION, 2, input};
        SecBuffer output[1] = {{0, SECBUFFER_TOKEN, nullptr}};
        SecBufferDesc outputs{SECBUFFER_VERSION, 1, output};
        unsigned long attributes = 0;
        // The first call passes the server name and no context or input. Later calls pass the
        // context and the bytes received, with an empty second buffer that Schannel fills with any
        // unused remainder.
        const SECURITY_STATUS status = InitializeSecurityContextW(
            &s.credentials->handle, s.hasContext ? &s.context : nullptr,
            s.hasContext ? nullptr : s.serverName.data(), kContextFlags, 0, 0, s.hasContext ? &inputs : nullptr, 0,
            &s.context, &outputs, &attributes, nullptr);
        // Noted before hasContext changes: the first call took no input, so it has no remainder to
        // keep.
        const bool first = !s.hasContext;
        s.hasContext = true;
        if (output[0].pvBuffer) {
            s.outgoing.append(static_cast<const char*>(output[0].pvBuffer), output[0].cbBuffer);
            FreeContextBuffer(output[0].pvBuffer);
        }
        // received is left as it is, so the next call sends the same bytes again with more
        // appended.
        if (status == SEC_E_INCOMPLETE_MESSAGE)
            return false;
        if (!first)
            s.keepExtra(input[1]);
        // Any bytes after the handshake's last message stay in received for decrypt.
        if (status == SEC_E_OK) {
            const SECURITY_STATUS sized = QueryContextAttributesW(&s.context, SECPKG_ATTR_STREAM_SIZES, &s.sizes);
            if (sized != SEC_E_OK)
                raise("Cannot read the TLS record sizes", sized);
            return true;
        }
        if (status != SEC_I_CONTINUE_NEEDED)
            raise("TLS handshake failed", status);
        // With nothing left to feed, the call waits for the server; with a remainder, the loop
        // runs again on it at once.
        if (s.received.empty())
            return false;
    }
}

void TlsEngine::putReceived(std::string_view bytes) {
    state_->received.append(bytes);
}

std::string TlsEngine::takeOutgoing() {
    // Hands out the pending bytes and empties them, so each byte is taken once.
    return std::exchange(state_->outgoing, {});
}

void TlsEngine::encrypt(std::string_view bytes) {
    State& s = *state_;
    while (!bytes.empty()) {
        // Splits the data into records of at most cbMaximumMessage bytes. Example: with a 16384
        // maximum, 40000 bytes become records of 16384, 16384 and 7232 bytes.
        const std::size_t size = std::min<std::size_t>(bytes.size(), s.sizes.cbMaximumMessage);
        // Room for the header and trailer is reserved around the data, since EncryptMessage writes
        // the record in place.
        std::string record(s.sizes.cbHeader + size + s.sizes.cbTrailer, '\0');
        std::memcpy(record.data() + s.sizes.cbHeader, bytes.data(), size);
        SecBuffer buffers[4] = {
            {s.sizes.cbHeader, SECBUFFER_STREAM_HEADER, record.data()},
            {static_cast<unsigned long>(size), SECBUFFER_DATA, record.data() + s.sizes.cbHeader},
            {s.sizes.cbTrailer, SECBUFFER_STREAM_TRAILER, record.data() + s.sizes.cbHeader + size},
            {0, SECBUFFER_EMPTY, nullptr}};
        SecBufferDesc description{SECBUFFER_VERSION, 4, buffers};
        const SECURITY_STATUS status = EncryptMessage(&s.context, 0, &description, 0);
        if (status != SEC_E_OK)
            raise("TLS write failed", status);
        // The buffer lengths are read after the call, as the trailer written may be shorter than
        // reserved.
        s.outgoing.append(record.data(), buffers[0].cbBuffer + buffers[1].cbBuffer + buffers[2].cbBuffer);
        bytes.remove_prefix(size);
    }
}

// Fills buffer with decrypted bytes and decrypts new records only when none are pending; 0 means
// nothing is ready yet. ended is set to true when the server closes the session and is never set
// back to false here.
std::size_t TlsEngine::decrypt(std::span<char> buffer, bool& ended) {
    State& s = *state_;
    // Stops as soon as plaintext is pending or received runs dry.
    while (s.plain.empty() && !s.received.empty()) {
        SecBuffer buffers[4] = {{static_cast<unsigned long>(s.received.size()), SECBUFFER_DATA, s.received.data()},
                                {0, SECBUFFER_EMPTY, nullptr},
                                {0, SECBUFFER_EMPTY, nullptr},
                                {0, SECBUFFER_EMPTY, nullptr}};
        SecBufferDesc description{SECBUFFER_VERSION, 4, buffers};
        // An alert record (TLS 1.2 names its type in clear): the server's close_notify, which Wine's
        // Schannel decrypts as an empty record where Windows' says SEC_I_CONTEXT_EXPIRED.
        const bool alert = static_cast<unsigned char>(s.received.front()) == kAlertRecord;
        // The decryption happens in place inside received, so the data buffer points into it and
        // is copied before received is replaced.
        const SECURITY_STATUS status = DecryptMessage(&s.context, &description, 0, nullptr);
        // A partial record stays in received until more bytes arrive.
        if (status == SEC_E_INCOMPLETE_MESSAGE)
            break;
        if (status == SEC_I_CONTEXT_EXPIRED) {
            ended = true;
            s.received.clear();
            break;
        }
        if (status != SEC_E_OK)
            raise("TLS read failed", status);
        const SecBuffer* extra = nullptr;
        for (const SecBuffer& part : buffers) {
            if (part.BufferType == SECBUFFER_DATA)
                s.plain.append(static_cast<const char*>(part.pvBuffer), part.cbBuffer);
            if (part.BufferType == SECBUFFER_EXTRA)
                extra = &part;
        }
        // The unused bytes are the last cbBuffer bytes of the input, where the next record starts.
        s.received = extra ? s.received.substr(s.received.size() - extra->cbBuffer) : std::string();
        // After an alert nothing more is decrypted; plaintext gathered before it is still handed
        // out.
        if (alert) {
            ended = true;
            break;
        }
    }
    // At most buffer.size() bytes are handed out; the rest waits for the next call.
    const std::size_t size = std::min(buffer.size(), s.plain.size());
    std::memcpy(buffer.data(), s.plain.data(), size);
    s.plain.erase(0, size);
    return size;
}

// Asks Schannel for the close_notify token and queues it in outgoing for the caller to send; if
// the control token is refused, nothing is queued.
void TlsEngine::closeNotify() {
    State& s = *state_;
    DWORD shutdown = SCHANNEL_SHUTDOWN;
    SecBuffer token[1] = {{sizeof shutdown, SECBUFFER_TOKEN, &shutdown}};
    SecBufferDesc tokens{SECBUFFER_VERSION, 1, token};
    if (ApplyControlToken(&s.context, &tokens) != SEC_E_OK)
        return;
    SecBuffer output[1] = {{0, SECBUFFER_TOKEN, nullptr}};
    SecBufferDesc outputs{SECBUFFER_VERSION, 1, output};
    unsigned long attributes = 0;
    InitializeSecurityContextW(&s.credentials->handle, &s.context, nullptr, kContextFlags, 0, 0, nullptr, 0,
                               &s.context, &outputs, &attributes, nullptr);
    if (output[0].pvBuffer) {
        s.outgoing.append(static_cast<const char*>(output[0].pvBuffer), output[0].cbBuffer);
        FreeContextBuffer(output[0].pvBuffer);
    }
}

// The key is the SHA-256 of the certificate's DER-encoded public key info, together with whether
// the system's trust store vouches for the certificate under the server name.
TlsPeerKey TlsEngine::peerKey() const {
    PCCERT_CONTEXT certificate = nullptr;
    const SECURITY_STATUS status =
        QueryContextAttributesW(&state_->context, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &certificate);
    if (status != SEC_E_OK || !certificate)
        raise("The TLS server sent no certificate", status);
    BYTE* der = nullptr;
    DWORD size = 0;
    // CRYPT_ENCODE_ALLOC_FLAG makes the encoder allocate der, which is freed with LocalFree.
    const bool encoded = CryptEncodeObjectEx(X509_ASN_ENCODING, X509_PUBLIC_KEY_INFO,
                                             &certificate->pCertInfo->SubjectPublicKeyInfo, CRYPT_ENCODE_ALLOC_FLAG,
                                             nullptr, &der, &size);
    TlsPeerKey key;
    if (encoded) {
        key.sha256 = sha256Hex(der, size);
        LocalFree(der);
    }
    // The certificate is freed before the throw below, so it is released on both paths.
    key.trustedBySystem = encoded && trustedBySystem(certificate, state_->serverName);
    CertFreeCertificateContext(certificate);
    if (!encoded)
        throw Failure("Cannot read the server's public key.");
    return key;
}


// True when Schannel reports that the session was taken up again from its cache rather than
// negotiated in full.
bool TlsEngine::resumed() const {
    SecPkgContext_SessionInfo info{};
    return QueryContextAttributesW(&state_->context, SECPKG_ATTR_SESSION_INFO, &info) == SEC_E_OK &&
           (info.dwFlags & SSL_SESSION_RECONNECT);
}

} // namespace vitrano::platform
