#pragma once

#include <QString>

#include <cstddef>
#include <memory>
#include <string_view>

namespace Tarnwell::Core {

// A password, key or token. Its bytes (UTF-8) are zeroed when it is destroyed, and it
// has no printable, streamable or implicit text form: code that needs the value asks
// for it by name with reveal().
class SecretText
{
public:
    SecretText() = default;
    explicit SecretText(std::string_view utf8);
    static SecretText fromQString(const QString &text);
    SecretText(const SecretText &other);
    SecretText &operator=(const SecretText &other);
    SecretText(SecretText &&other) noexcept;
    SecretText &operator=(SecretText &&other) noexcept;
    ~SecretText();

    bool isEmpty() const noexcept { return m_size == 0; }
    std::size_t size() const noexcept { return m_size; }
    std::string_view reveal() const noexcept { return {m_data.get(), m_size}; }
    // A QString copy for APIs that need one; the caller keeps it as short as it can.
    QString revealQString() const { return QString::fromUtf8(m_data.get(), qsizetype(m_size)); }

    friend bool operator==(const SecretText &a, const SecretText &b) noexcept;

private:
    void wipe() noexcept;
    std::unique_ptr<char[]> m_data;
    std::size_t m_size = 0;
};

// Overwrites memory so the compiler cannot drop the write.
void secureZero(void *data, std::size_t size) noexcept;

}
