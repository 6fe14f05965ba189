#include "support/tls/TestCertificates.h"

#include <QDir>
#include <QFile>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace Tarnwell::Testing {

namespace {

[[noreturn]] void fail(const char *what)
{
    char text[256] = {};
    ERR_error_string_n(ERR_get_error(), text, sizeof text);
    ERR_clear_error();
    throw std::runtime_error(std::string(what) + ": " + text);
}

EVP_PKEY *newKey()
{
    EVP_PKEY *key = EVP_EC_gen("P-256");
    if (!key)
        fail("making a key");
    return key;
}

void addExtension(X509 *certificate, X509 *issuer, int nid, const char *value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION *extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (!extension)
        fail("making a certificate extension");
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

struct Validity {
    long notBeforeSeconds;
    long notAfterSeconds;
};

// Issuer null: self-signed with the certificate's own key.
X509 *newCertificate(const char *commonName, EVP_PKEY *key, X509 *issuer, EVP_PKEY *issuerKey, bool authority,
                     const char *alternativeNames, Validity validity)
{
    X509 *certificate = X509_new();
    X509_set_version(certificate, 2);
    unsigned char serial[16];
    RAND_bytes(serial, sizeof serial);
    serial[0] &= 0x7f;
    BIGNUM *number = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(number, X509_get_serialNumber(certificate));
    BN_free(number);
    X509_gmtime_adj(X509_getm_notBefore(certificate), validity.notBeforeSeconds);
    X509_gmtime_adj(X509_getm_notAfter(certificate), validity.notAfterSeconds);
    X509_set_pubkey(certificate, key);
    X509_NAME *name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("Tarnwell Tests"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(commonName), -1, -1, 0);
    X509 *signer = issuer ? issuer : certificate;
    X509_set_issuer_name(certificate, X509_get_subject_name(signer));

    if (authority) {
        addExtension(certificate, signer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(certificate, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        addExtension(certificate, signer, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(certificate, signer, NID_key_usage, "critical,digitalSignature,keyEncipherment");
        addExtension(certificate, signer, NID_ext_key_usage, "serverAuth");
        addExtension(certificate, signer, NID_subject_alt_name, alternativeNames);
    }
    addExtension(certificate, signer, NID_subject_key_identifier, "hash");
    if (issuer)
        addExtension(certificate, signer, NID_authority_key_identifier, "keyid:always");

    if (!X509_sign(certificate, issuer ? issuerKey : key, EVP_sha256()))
        fail("signing a certificate");
    return certificate;
}

QByteArray drain(BIO *bio)
{
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    QByteArray bytes(data, int(size));
    BIO_free(bio);
    return bytes;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

constexpr long Day = 24 * 60 * 60;

}

TestCertificates::TestCertificates()
{
    if (!m_dir.isValid())
        throw std::runtime_error("cannot make a temporary folder for certificates");
    m_authorityKey = newKey();
    m_authorityCertificate = newCertificate("Tarnwell Test Authority", m_authorityKey, nullptr, nullptr, true, nullptr,
                                            {-Day, 30 * Day});
    m_authority = write(QStringLiteral("ca"), m_authorityCertificate, m_authorityKey);
}

TestCertificates::~TestCertificates()
{
    X509_free(m_authorityCertificate);
    EVP_PKEY_free(m_authorityKey);
}

QString TestCertificates::kindName(TestCertificateKind kind)
{
    switch (kind) {
    case TestCertificateKind::SelfSigned:
        return QStringLiteral("self-signed");
    case TestCertificateKind::Trusted:
        return QStringLiteral("trusted");
    case TestCertificateKind::WrongName:
        return QStringLiteral("wrong-name");
    case TestCertificateKind::Expired:
        return QStringLiteral("expired");
    }
    return {};
}

const TestCertificate &TestCertificates::certificate(TestCertificateKind kind)
{
    auto found = m_leaves.find(kind);
    if (found != m_leaves.end())
        return found->second;

    EVP_PKEY *key = newKey();
    const char *localNames = "DNS:localhost,IP:127.0.0.1";
    X509 *made = nullptr;
    switch (kind) {
    case TestCertificateKind::SelfSigned:
        made = newCertificate("localhost", key, nullptr, nullptr, false, localNames, {-Day, 30 * Day});
        break;
    case TestCertificateKind::Trusted:
        made = newCertificate("localhost", key, m_authorityCertificate, m_authorityKey, false, localNames, {-Day, 30 * Day});
        break;
    case TestCertificateKind::WrongName:
        made = newCertificate("wrong.invalid", key, m_authorityCertificate, m_authorityKey, false, "DNS:wrong.invalid",
                              {-Day, 30 * Day});
        break;
    case TestCertificateKind::Expired:
        made = newCertificate("localhost", key, m_authorityCertificate, m_authorityKey, false, localNames, {-3 * Day, -Day});
        break;
    }
    TestCertificate written = write(kindName(kind), made, key);
    X509_free(made);
    EVP_PKEY_free(key);
    return m_leaves.emplace(kind, std::move(written)).first->second;
}

TestCertificate TestCertificates::write(const QString &name, X509 *certificate, EVP_PKEY *key)
{
    BIO *certificateBio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(certificateBio, certificate);
    BIO *keyBio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(keyBio, key, nullptr, nullptr, 0, nullptr, nullptr);
    TestCertificate result;
    result.certificatePem = drain(certificateBio);
    result.keyPem = drain(keyBio);
    const QDir dir(m_dir.path());
    result.certificatePath = dir.filePath(name + QStringLiteral(".pem"));
    result.keyPath = dir.filePath(name + QStringLiteral("-key.pem"));
    writeFile(result.certificatePath, result.certificatePem);
    writeFile(result.keyPath, result.keyPem);
    return result;
}

std::shared_ptr<SSL_CTX> TestCertificates::serverContext(TestCertificateKind kind)
{
    const TestCertificate &leaf = certificate(kind);
    return serverContextFromPem(leaf.certificatePem, leaf.keyPem);
}

std::shared_ptr<SSL_CTX> TestCertificates::serverContextFromPem(const QByteArray &certificatePem, const QByteArray &keyPem)
{
    std::shared_ptr<SSL_CTX> context(SSL_CTX_new(TLS_server_method()), SSL_CTX_free);
    if (!context)
        fail("making a TLS context");
    SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION);
    // Tickets would arrive after the handshake, where a TDS client no longer expects
    // handshake packets.
    SSL_CTX_set_num_tickets(context.get(), 0);
    SSL_CTX_set_options(context.get(), SSL_OP_NO_TICKET);

    BIO *certificates = BIO_new_mem_buf(certificatePem.constData(), int(certificatePem.size()));
    X509 *leaf = PEM_read_bio_X509(certificates, nullptr, nullptr, nullptr);
    if (!leaf) {
        BIO_free(certificates);
        fail("reading the certificate");
    }
    const int used = SSL_CTX_use_certificate(context.get(), leaf);
    X509_free(leaf);
    if (used != 1) {
        BIO_free(certificates);
        fail("using the certificate");
    }
    while (X509 *chain = PEM_read_bio_X509(certificates, nullptr, nullptr, nullptr)) {
        if (SSL_CTX_add0_chain_cert(context.get(), chain) != 1) {
            X509_free(chain);
            BIO_free(certificates);
            fail("adding a chain certificate");
        }
    }
    ERR_clear_error(); // the end of the chain reads as an error
    BIO_free(certificates);

    BIO *keyBio = BIO_new_mem_buf(keyPem.constData(), int(keyPem.size()));
    EVP_PKEY *key = PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr);
    BIO_free(keyBio);
    if (!key)
        fail("reading the private key");
    const int keyUsed = SSL_CTX_use_PrivateKey(context.get(), key);
    EVP_PKEY_free(key);
    if (keyUsed != 1 || SSL_CTX_check_private_key(context.get()) != 1)
        fail("using the private key");
    return context;
}

}
