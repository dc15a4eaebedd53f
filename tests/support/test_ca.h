#pragma once
// A certificate authority made for one test run: a CA certificate and a server (leaf)
// certificate for 127.0.0.1 and "localhost", signed by it. The test server presents the leaf;
// clients in tests trust the CA through clientTlsConfiguration(), so certificate checks stay on.
#include <QByteArray>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>

namespace brenvoly::testing {

class TestCa {
public:
    // The run's CA, generated on first use (EC P-256, valid for a day).
    static const TestCa& instance();

    QSslCertificate caCertificate() const { return caCert_; }
    QByteArray caPem() const { return caPem_; }
    QSslCertificate serverCertificate() const { return leafCert_; }
    QSslKey serverKey() const { return leafKey_; }

    // The configuration a TLS server needs to present the leaf certificate.
    QSslConfiguration serverTlsConfiguration() const;

private:
    TestCa();

    QByteArray caPem_;
    QSslCertificate caCert_;
    QSslCertificate leafCert_;
    QSslKey leafKey_;
};

// A client configuration that trusts exactly the run's test CA (peer verification on).
QSslConfiguration clientTlsConfiguration();

}  // namespace brenvoly::testing
