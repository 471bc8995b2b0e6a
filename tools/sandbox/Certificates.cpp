#include "Certificates.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <ctime>
#include <utility>
#include <vector>

#include "Files.h"

namespace VorlSandbox {

namespace {

struct BioDeleter {
    void operator()(BIO* p) const { BIO_free(p); }
};
using BioPtr = std::unique_ptr<BIO, BioDeleter>;

constexpr long kDay = 24L * 60 * 60;
constexpr long kCaDays = 3650;
constexpr long kServerDays = 825;  // the longest that strict TLS clients accept
constexpr long kRenewBeforeDays = 30;

struct Paths {
    std::string caCert, caKey, serverCert, serverKey;
    explicit Paths(const std::string& dir)
        : caCert(dir + "/ca.pem"),
          caKey(dir + "/ca-key.pem"),
          serverCert(dir + "/server.pem"),
          serverKey(dir + "/server-key.pem") {}
};

PkeyPtr NewKey() { return PkeyPtr(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256")); }

// Extensions are written in OpenSSL's configuration syntax; they are applied
// in order, so the subject key id must come before the authority key id that
// refers to it.
using Extensions = std::vector<std::pair<int, const char*>>;

X509Ptr Issue(const char* commonName, EVP_PKEY* subjectKey, X509* issuer, EVP_PKEY* issuerKey,
              long days, const Extensions& extensions) {
    X509Ptr cert(X509_new());
    if (!cert || X509_set_version(cert.get(), X509_VERSION_3) != 1) return nullptr;

    std::unique_ptr<BIGNUM, decltype(&BN_free)> serial(BN_new(), BN_free);
    if (!serial || BN_rand(serial.get(), 127, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) != 1 ||
        !BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert.get()))) {
        return nullptr;
    }
    // Starting an hour back tolerates a client clock that runs a little slow.
    if (!X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600) ||
        !X509_gmtime_adj(X509_getm_notAfter(cert.get()), days * kDay) ||
        X509_set_pubkey(cert.get(), subjectKey) != 1) {
        return nullptr;
    }
    X509_NAME* name = X509_get_subject_name(cert.get());
    const auto addEntry = [name](const char* field, const char* text) {
        return X509_NAME_add_entry_by_txt(name, field, MBSTRING_UTF8,
                                          reinterpret_cast<const unsigned char*>(text), -1, -1,
                                          0) == 1;
    };
    if (!addEntry("O", "vorl-sandbox") || !addEntry("CN", commonName)) return nullptr;
    X509* signer = issuer != nullptr ? issuer : cert.get();
    if (X509_set_issuer_name(cert.get(), X509_get_subject_name(signer)) != 1) return nullptr;

    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, signer, cert.get(), nullptr, nullptr, 0);
    for (const auto& [nid, value] : extensions) {
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
        const bool added = ext != nullptr && X509_add_ext(cert.get(), ext, -1) == 1;
        X509_EXTENSION_free(ext);
        if (!added) return nullptr;
    }
    if (X509_sign(cert.get(), issuerKey, EVP_sha256()) <= 0) return nullptr;
    return cert;
}

X509Ptr IssueCa(EVP_PKEY* key) {
    return Issue("vorl-sandbox local CA", key, nullptr, key, kCaDays,
                 {{NID_basic_constraints, "critical,CA:TRUE,pathlen:0"},
                  {NID_key_usage, "critical,keyCertSign,cRLSign"},
                  {NID_subject_key_identifier, "hash"},
                  {NID_authority_key_identifier, "keyid:always"}});
}

X509Ptr IssueServer(EVP_PKEY* key, X509* ca, EVP_PKEY* caKey) {
    // An ECDSA key signs the handshake; it never encrypts a key, so
    // digitalSignature is the usage TLS checks for.
    return Issue("127.0.0.1", key, ca, caKey, kServerDays,
                 {{NID_basic_constraints, "critical,CA:FALSE"},
                  {NID_key_usage, "critical,digitalSignature"},
                  {NID_ext_key_usage, "serverAuth"},
                  {NID_subject_alt_name, "IP:127.0.0.1,IP:::1,DNS:localhost"},
                  {NID_subject_key_identifier, "hash"},
                  {NID_authority_key_identifier, "keyid:always"}});
}

template <typename Write>
std::string ToPem(Write write) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || write(bio.get()) != 1) return {};
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return size > 0 ? std::string(data, static_cast<size_t>(size)) : std::string();
}

bool SaveCertificate(const std::string& path, X509* cert) {
    const std::string pem = ToPem([cert](BIO* bio) { return PEM_write_bio_X509(bio, cert); });
    return !pem.empty() && ReplaceFile(path, pem, 0644);
}

bool SaveKey(const std::string& path, EVP_PKEY* key) {
    const std::string pem = ToPem([key](BIO* bio) {
        return PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    });
    return !pem.empty() && ReplaceFile(path, pem, 0600);
}

// Reads one PEM object with `read`; null when the file is missing or holds
// something else.
template <typename T, typename Read>
std::unique_ptr<T, OpenSslDeleter> LoadPem(const std::string& path, Read read) {
    const auto text = ReadWholeFile(path);
    if (!text) return nullptr;
    // The memory BIO reads the text in place, so the text outlives it.
    BioPtr bio(BIO_new_mem_buf(text->data(), static_cast<int>(text->size())));
    return std::unique_ptr<T, OpenSslDeleter>(bio ? read(bio.get()) : nullptr);
}

X509Ptr LoadCertificate(const std::string& path) {
    return LoadPem<X509>(
        path, [](BIO* bio) { return PEM_read_bio_X509(bio, nullptr, nullptr, nullptr); });
}

PkeyPtr LoadKey(const std::string& path) {
    return LoadPem<EVP_PKEY>(
        path, [](BIO* bio) { return PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr); });
}

// True when `cert` is still valid `days` days from now.
bool ValidFor(X509* cert, long days) {
    time_t later = std::time(nullptr) + days * kDay;
    return X509_cmp_time(X509_get0_notBefore(cert), nullptr) < 0 &&
           X509_cmp_time(X509_get0_notAfter(cert), &later) > 0;
}

bool Matches(X509* cert, EVP_PKEY* key) { return X509_check_private_key(cert, key) == 1; }

bool IssuedBy(X509* cert, X509* ca) {
    EVP_PKEY* caPublic = X509_get0_pubkey(ca);
    return caPublic != nullptr && X509_verify(cert, caPublic) == 1;
}

}  // namespace

std::optional<ServerIdentity> LoadOrCreateServerIdentity(const std::string& dir,
                                                         std::string& error) {
    const Paths paths(dir);

    X509Ptr ca = LoadCertificate(paths.caCert);
    PkeyPtr caKey = LoadKey(paths.caKey);
    if (!ca || !caKey || !Matches(ca.get(), caKey.get()) || !ValidFor(ca.get(), kRenewBeforeDays)) {
        std::fprintf(stderr, "vorl-sandbox: creating a new CA in %s\n", paths.caCert.c_str());
        caKey = NewKey();
        ca = caKey ? IssueCa(caKey.get()) : nullptr;
        if (!ca || !SaveKey(paths.caKey, caKey.get()) || !SaveCertificate(paths.caCert, ca.get())) {
            error = "cannot create the sandbox CA in " + dir;
            return std::nullopt;
        }
    }

    ServerIdentity identity{LoadCertificate(paths.serverCert), LoadKey(paths.serverKey)};
    if (!identity.certificate || !identity.key ||
        !Matches(identity.certificate.get(), identity.key.get()) ||
        !IssuedBy(identity.certificate.get(), ca.get()) ||
        !ValidFor(identity.certificate.get(), kRenewBeforeDays)) {
        identity.key = NewKey();
        identity.certificate =
            identity.key ? IssueServer(identity.key.get(), ca.get(), caKey.get()) : nullptr;
        if (!identity.certificate || !SaveKey(paths.serverKey, identity.key.get()) ||
            !SaveCertificate(paths.serverCert, identity.certificate.get())) {
            error = "cannot create the server certificate in " + dir;
            return std::nullopt;
        }
    }
    return identity;
}

}  // namespace VorlSandbox
