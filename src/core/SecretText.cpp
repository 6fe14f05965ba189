#include "core/SecretText.h"

#include <openssl/crypto.h>

#include <cstring>

namespace Tarnwell::Core {

void secureZero(void *data, std::size_t size) noexcept
{
    if (data && size)
        OPENSSL_cleanse(data, size);
}

SecretText::SecretText(std::string_view utf8)
{
    if (utf8.empty())
        return;
    m_data = std::make_unique<char[]>(utf8.size());
    std::memcpy(m_data.get(), utf8.data(), utf8.size());
    m_size = utf8.size();
}

SecretText SecretText::fromQString(const QString &text)
{
    QByteArray utf8 = text.toUtf8();
    SecretText secret(std::string_view(utf8.constData(), std::size_t(utf8.size())));
    secureZero(utf8.data(), std::size_t(utf8.size()));
    return secret;
}

SecretText::SecretText(const SecretText &other) : SecretText(other.reveal()) {}

SecretText &SecretText::operator=(const SecretText &other)
{
    if (this != &other) {
        SecretText copy(other);
        *this = std::move(copy);
    }
    return *this;
}

SecretText::SecretText(SecretText &&other) noexcept : m_data(std::move(other.m_data)), m_size(other.m_size)
{
    other.m_size = 0;
}

SecretText &SecretText::operator=(SecretText &&other) noexcept
{
    if (this != &other) {
        wipe();
        m_data = std::move(other.m_data);
        m_size = other.m_size;
        other.m_size = 0;
    }
    return *this;
}

SecretText::~SecretText()
{
    wipe();
}

void SecretText::wipe() noexcept
{
    secureZero(m_data.get(), m_size);
    m_data.reset();
    m_size = 0;
}

bool operator==(const SecretText &a, const SecretText &b) noexcept
{
    return a.m_size == b.m_size && (a.m_size == 0 || CRYPTO_memcmp(a.m_data.get(), b.m_data.get(), a.m_size) == 0);
}

}
