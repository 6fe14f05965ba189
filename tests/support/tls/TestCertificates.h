#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <map>
#include <memory>

#include <openssl/types.h>

namespace Tarnwell::Testing {

// The certificates a loopback TLS server of a test can present.
enum class TestCertificateKind {
    SelfSigned,    // for localhost and 127.0.0.1, signed by its own key
    Trusted,       // for localhost and 127.0.0.1, signed by the test authority
    WrongName,     // for wrong.invalid only, signed by the test authority
    Expired,       // for localhost and 127.0.0.1, signed by the test authority, expired yesterday
};

// A certificate with its private key, as PEM text and as files in the folder of its
// TestCertificates.
struct TestCertificate {
    QByteArray certificatePem;
    QByteArray keyPem;
    QString certificatePath;
    QString keyPath;
};

// A test certificate authority made at run time, and leaf certificates of every kind
// above (each made on first request). Keys are P-256. PEM files go to a temporary
// folder that lives as long as this object.
//
//   TestCertificates certificates;
//   auto context = certificates.serverContext(TestCertificateKind::Trusted);
//   // a client that trusts certificates.authority().certificatePath accepts it
//
// Not thread-safe; make it in the test's thread. The SSL_CTX it hands out may be used
// from any thread once made.
class TestCertificates
{
public:
    TestCertificates();
    ~TestCertificates();

    // The folder holding ca.pem, ca-key.pem and <kind>.pem / <kind>-key.pem.
    QString folder() const { return m_dir.path(); }
    const TestCertificate &authority() const { return m_authority; }
    const TestCertificate &certificate(TestCertificateKind kind);

    // A TLS server context (TLS 1.2 or newer, no session tickets) presenting the
    // certificate of that kind.
    std::shared_ptr<SSL_CTX> serverContext(TestCertificateKind kind);

    // A TLS server context from PEM text: a certificate (optionally followed by its
    // chain) and its private key. Throws std::runtime_error when OpenSSL refuses them.
    static std::shared_ptr<SSL_CTX> serverContextFromPem(const QByteArray &certificatePem, const QByteArray &keyPem);

    static QString kindName(TestCertificateKind kind);

private:
    Q_DISABLE_COPY(TestCertificates)

    TestCertificate write(const QString &name, X509 *certificate, EVP_PKEY *key);

    QTemporaryDir m_dir;
    EVP_PKEY *m_authorityKey = nullptr;
    X509 *m_authorityCertificate = nullptr;
    TestCertificate m_authority;
    std::map<TestCertificateKind, TestCertificate> m_leaves;
};

}
