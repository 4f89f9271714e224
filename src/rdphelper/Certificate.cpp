#include "Certificate.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>

namespace qmrdp {

std::optional<std::string> pem_fingerprint(const std::uint8_t *data, std::size_t length)
{
    if (!data || length == 0 || length > kMaxCertificateData)
        return std::nullopt;
    BIO *bio = BIO_new_mem_buf(data, static_cast<int>(length));
    if (!bio)
        return std::nullopt;
    X509 *certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    if (!certificate)
        return std::nullopt;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    const int ok = X509_digest(certificate, EVP_sha256(), digest, &size);
    X509_free(certificate);
    if (ok != 1 || size != 32)
        return std::nullopt;
    std::string hex;
    hex.reserve(64);
    char pair[3];
    for (unsigned int i = 0; i < size; ++i) {
        std::snprintf(pair, sizeof pair, "%02X", digest[i]);
        hex += pair;
    }
    return hex;
}

} // namespace qmrdp
