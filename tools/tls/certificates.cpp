/*
 * Makes X.509 certificates with fresh private keys in memory, for local TLS servers and the
 * authorities that sign them. The public makers only choose arguments for make_certificate, which
 * creates the key, fills in the fields, adds the extensions and signs. A failed key, extension or
 * signature throws std::runtime_error.
 */
#include "certificates.h"

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <stdexcept>

namespace kestrova::tls {
namespace {

std::unique_ptr<EVP_PKEY, KeyDeleter> make_key() {
#ifdef _WIN32
    // RSA for the Windows build: under wine, the certificate chain check rejects about one ECDSA
    // signature in a hundred (those whose numbers are shorter than usual), and a test's authority must
    // verify every time.
    EVP_PKEY* key = EVP_RSA_gen(2048);
#else
    EVP_PKEY* key = EVP_EC_gen("P-256");  // quick to make, also under the sanitizers
#endif
    if (key == nullptr) {
        throw std::runtime_error("cannot generate a key");
    }
    return std::unique_ptr<EVP_PKEY, KeyDeleter>(key);
}

void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (ext == nullptr) {
        throw std::runtime_error("cannot make a certificate extension");
    }
    // X509_add_ext stores a copy, appended at the end for -1, so this function still owns and
    // frees its own.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

Identity make_certificate(const std::string& common_name, const Identity* authority, bool is_authority) {
    // Atomic, so that concurrent calls in one process draw different serial numbers.
    static std::atomic<long> serial{1};
    Identity id;
    id.key = make_key();
    id.cert.reset(X509_new());
    X509* cert = id.cert.get();
    // The encoded version counts from zero: 2 means X.509 v3, which extensions require.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial++);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 365L * 24 * 3600);
    X509_set_pubkey(cert, id.key.get());
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(common_name.c_str()), -1, -1, 0);
    // Without an authority the certificate names itself as issuer, and the signer below is its own
    // key; the two choices must agree.
    X509* issuer = authority != nullptr ? authority->cert.get() : cert;
    X509_set_issuer_name(cert, X509_get_subject_name(issuer));
    if (is_authority) {
        add_extension(cert, issuer, NID_basic_constraints, "critical,CA:TRUE");
        add_extension(cert, issuer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        add_extension(cert, issuer, NID_basic_constraints, "CA:FALSE");
        // Host checks use these names in preference to the common name, so changing common_name
        // does not change the hosts covered.
        add_extension(cert, issuer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
        add_extension(cert, issuer, NID_ext_key_usage, "serverAuth");
    }
    EVP_PKEY* signer = authority != nullptr ? authority->key.get() : id.key.get();
    // Signing comes last because the signature covers every field and extension set above. The
    // result is the signature's size, with zero for failure.
    if (X509_sign(cert, signer, EVP_sha256()) == 0) {
        throw std::runtime_error("cannot sign a certificate");
    }
    return id;
}

}  // namespace

std::string Identity::cert_pem() const {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert.get());
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    // The BIO owns the bytes and does not terminate them, so they are copied by size before it is
    // freed.
    std::string pem(data, static_cast<size_t>(size));
    BIO_free(bio);
    return pem;
}

Identity make_self_signed(const std::string& common_name) {
    return make_certificate(common_name, nullptr, false);
}

Identity make_authority(const std::string& common_name) {
    return make_certificate(common_name, nullptr, true);
}

Identity make_signed(const Identity& authority, const std::string& common_name) {
    return make_certificate(common_name, &authority, false);
}

}  // namespace kestrova::tls
