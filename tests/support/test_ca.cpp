/*
 * Makes a CA and a server certificate with OpenSSL in memory, then passes both to Qt as PEM text.
 * The constructor does all the work in a fixed order: the CA comes first because the leaf takes
 * its issuer name, key identifier and signature from it. A failed check() throws, so no half-built
 * TestCa comes into being.
 */
#include "support/test_ca.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace brenvoly::testing {

namespace {

// One deleter for all the OpenSSL types used here; the pointer's type picks the overload, and
// objects are freed also when check() throws.
struct Free {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
    void operator()(X509* p) const { X509_free(p); }
    void operator()(BIO* p) const { BIO_free(p); }
    void operator()(X509_EXTENSION* p) const { X509_EXTENSION_free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Free>;
using CertPtr = std::unique_ptr<X509, Free>;
using BioPtr = std::unique_ptr<BIO, Free>;
using ExtPtr = std::unique_ptr<X509_EXTENSION, Free>;

void check(bool ok, const char* what) {
    if (!ok) {
        throw std::runtime_error(std::string("test CA: ") + what + " failed");
    }
}

KeyPtr newKey() {
    KeyPtr key(EVP_EC_gen("P-256"));
    check(key != nullptr, "EVP_EC_gen");
    return key;
}

// Both certificates go into the context because some values are computed from them: "hash" from
// the subject's public key, "keyid" from the issuer's extension. X509_add_ext copies the
// extension, so `ext` is still freed here.
void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    ExtPtr ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
    check(ext != nullptr, "X509V3_EXT_conf_nid");
    check(X509_add_ext(cert, ext.get(), -1) == 1, "X509_add_ext");
}

// The result has no issuer, extensions or signature yet; the caller adds them and signs last,
// since the signature covers all the rest.
CertPtr newCert(EVP_PKEY* subjectKey, const char* commonName, long serial) {
    CertPtr cert(X509_new());
    check(cert != nullptr, "X509_new");
    // The field counts from zero: 2 means X.509 version 3, which extensions need.
    check(X509_set_version(cert.get(), 2) == 1, "X509_set_version");
    // Certificates of one issuer need different serial numbers; the CA takes 1 and the leaf 2.
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    // A little slack backwards for clock skew between processes.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24L * 3600L);
    check(X509_set_pubkey(cert.get(), subjectKey) == 1, "X509_set_pubkey");
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Brenvoly Test"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    return cert;
}

QByteArray certPem(X509* cert) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    check(PEM_write_bio_X509(bio.get(), cert) == 1, "PEM_write_bio_X509");
    BUF_MEM* mem = nullptr;
    BIO_get_mem_ptr(bio.get(), &mem);
    // The BIO owns this memory and frees it on return, so the bytes are copied.
    return QByteArray(mem->data, static_cast<qsizetype>(mem->length));
}

QByteArray keyPem(EVP_PKEY* key) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    // No cipher and no passphrase: the key is written unencrypted, and Qt can load it without a
    // password.
    check(PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
          "PEM_write_bio_PrivateKey");
    BUF_MEM* mem = nullptr;
    BIO_get_mem_ptr(bio.get(), &mem);
    return QByteArray(mem->data, static_cast<qsizetype>(mem->length));
}

}  // namespace

TestCa::TestCa() {
    KeyPtr caKey = newKey();
    CertPtr ca = newCert(caKey.get(), "Brenvoly Test CA", 1);
    // Issuer and subject are the same name, which makes this the self-signed root.
    check(X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get())) == 1, "issuer");
    addExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
    addExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    // Must be there before the leaf is made, whose authority key identifier is copied from it.
    addExtension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
    check(X509_sign(ca.get(), caKey.get(), EVP_sha256()) > 0, "X509_sign (CA)");

    KeyPtr leafKey = newKey();
    CertPtr leaf = newCert(leafKey.get(), "localhost", 2);
    check(X509_set_issuer_name(leaf.get(), X509_get_subject_name(ca.get())) == 1, "issuer");
    addExtension(leaf.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
    addExtension(leaf.get(), ca.get(), NID_key_usage, "critical,digitalSignature,keyEncipherment");
    addExtension(leaf.get(), ca.get(), NID_ext_key_usage, "serverAuth");
    // Clients compare the host they connect to with these entries, so both the name and the
    // address need one.
    addExtension(leaf.get(), ca.get(), NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
    addExtension(leaf.get(), ca.get(), NID_authority_key_identifier, "keyid:always");
    // Signed with the CA's key, not the leaf's own; this is what lets a client that trusts the CA
    // accept the leaf.
    check(X509_sign(leaf.get(), caKey.get(), EVP_sha256()) > 0, "X509_sign (leaf)");

    caPem_ = certPem(ca.get());
    caCert_ = QSslCertificate(caPem_, QSsl::Pem);
    leafCert_ = QSslCertificate(certPem(leaf.get()), QSsl::Pem);
    leafKey_ = QSslKey(keyPem(leafKey.get()), QSsl::Ec, QSsl::Pem);
    // Qt reports PEM it cannot read as a null object, not as an exception.
    check(!caCert_.isNull() && !leafCert_.isNull() && !leafKey_.isNull(), "loading into Qt");
}

const TestCa& TestCa::instance() {
    // Built once, even when several threads ask at the same time; if the constructor throws, the
    // next call tries again.
    static const TestCa ca;
    return ca;
}

QSslConfiguration TestCa::serverTlsConfiguration() const {
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    // The leaf has to come first, as it is the one that belongs to the private key.
    config.setLocalCertificateChain({leafCert_, caCert_});
    config.setPrivateKey(leafKey_);
    config.setPeerVerifyMode(QSslSocket::VerifyNone);  // no client certificates
    return config;
}

QSslConfiguration clientTlsConfiguration() {
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    // Replaces the system's root certificates, so a server with a publicly signed certificate is
    // refused.
    config.setCaCertificates({TestCa::instance().caCertificate()});
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    return config;
}

}  // namespace brenvoly::testing
