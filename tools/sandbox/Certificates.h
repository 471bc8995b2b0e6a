// The sandbox's own certificate authority and server certificate.
//
// The SDK verifies the server's certificate and host name, trusting an extra
// CA file in development builds. The sandbox therefore issues its server
// certificate (for 127.0.0.1, ::1 and localhost) from a CA of its own and
// publishes that CA as DIR/ca.pem. Both are kept in the state folder and
// reused on the next start, so a game set up once keeps working; a server
// certificate close to expiry is re-issued from the same CA.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <optional>
#include <string>

namespace VorlSandbox {

struct OpenSslDeleter {
    void operator()(X509* p) const { X509_free(p); }
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
using X509Ptr = std::unique_ptr<X509, OpenSslDeleter>;
using PkeyPtr = std::unique_ptr<EVP_PKEY, OpenSslDeleter>;

// What the TLS server presents.
struct ServerIdentity {
    X509Ptr certificate;
    PkeyPtr key;
};

// Loads the CA and server certificate from `dir`, creating whatever is
// missing, unreadable or about to expire. On failure returns nullopt with the
// reason in `error`. Progress notes go to standard error.
std::optional<ServerIdentity> LoadOrCreateServerIdentity(const std::string& dir,
                                                         std::string& error);

}  // namespace VorlSandbox
