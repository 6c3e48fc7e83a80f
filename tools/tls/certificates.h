#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>

namespace kestrova::tls {

struct X509Deleter {
    void operator()(X509* cert) const { X509_free(cert); }
};
struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};

// A certificate with its private key, made in memory.
struct Identity {
    std::unique_ptr<X509, X509Deleter> cert;
    std::unique_ptr<EVP_PKEY, KeyDeleter> key;

    // The certificate in PEM form.
    std::string cert_pem() const;
};

// A self-signed certificate for 127.0.0.1 and localhost, valid from an hour ago for a year.
Identity make_self_signed(const std::string& common_name = "127.0.0.1");

// A certificate authority that can sign server certificates.
Identity make_authority(const std::string& common_name);

// A server certificate for 127.0.0.1 and localhost signed by `authority`.
Identity make_signed(const Identity& authority, const std::string& common_name = "127.0.0.1");

}  // namespace kestrova::tls
