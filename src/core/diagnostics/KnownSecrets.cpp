#include "core/diagnostics/KnownSecrets.h"

#include <QUrl>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace Tarnwell::Core::Diagnostics {

struct KnownSecrets::Hold::Entry {
    SecretText secret;
};

namespace {

struct Registry {
    std::mutex lock;
    std::vector<std::shared_ptr<KnownSecrets::Hold::Entry>> entries;
    std::atomic<std::size_t> count = 0;
};

Registry &registry()
{
    // Never destroyed: log lines and crash files may be written while statics go.
    static Registry *const instance = new Registry;
    return *instance;
}

const QString Masked = QStringLiteral("***");

QString jsonEscaped(const QString &value)
{
    QString escaped;
    escaped.reserve(value.size());
    for (const QChar c : value) {
        if (c == u'"' || c == u'\\')
            escaped += u'\\';
        escaped += c;
    }
    return escaped;
}

void replaceEvery(QString &text, const QString &value, Qt::CaseSensitivity sensitivity = Qt::CaseSensitive)
{
    if (!value.isEmpty() && text.contains(value, sensitivity))
        text.replace(value, Masked, sensitivity);
}

}

QString KnownSecrets::Mask(QString text, const SecretText &secret)
{
    if (secret.isEmpty() || text.isEmpty())
        return text;
    QString value = secret.revealQString();
    replaceEvery(text, value);
    if (const QString escaped = jsonEscaped(value); escaped != value)
        replaceEvery(text, escaped);
    // Percent escapes may be written in either letter case.
    if (const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(value)); encoded != value)
        replaceEvery(text, encoded, Qt::CaseInsensitive);
    secureZero(value.data(), std::size_t(value.size()) * sizeof(QChar));
    return text;
}

QString KnownSecrets::MaskKept(QString text)
{
    Registry &known = registry();
    if (known.count.load(std::memory_order_acquire) == 0 || text.isEmpty())
        return text;
    std::vector<std::shared_ptr<Hold::Entry>> entries;
    {
        std::lock_guard guard(known.lock);
        entries = known.entries;
    }
    // Longer values first, so a secret that holds a shorter one is masked whole.
    std::sort(entries.begin(), entries.end(),
              [](const auto &a, const auto &b) { return a->secret.size() > b->secret.size(); });
    for (const auto &entry : entries)
        text = Mask(std::move(text), entry->secret);
    return text;
}

KnownSecrets::Hold KnownSecrets::Keep(const SecretText &secret)
{
    if (secret.isEmpty())
        return Hold();
    auto entry = std::make_shared<Hold::Entry>(Hold::Entry{secret});
    Registry &known = registry();
    std::lock_guard guard(known.lock);
    known.entries.push_back(entry);
    known.count.store(known.entries.size(), std::memory_order_release);
    return Hold(std::move(entry));
}

KnownSecrets::Hold::Hold(std::shared_ptr<Entry> entry) : m_entry(std::move(entry)) {}

KnownSecrets::Hold::~Hold()
{
    release();
}

KnownSecrets::Hold &KnownSecrets::Hold::operator=(Hold &&other) noexcept
{
    if (this != &other) {
        release();
        m_entry = std::move(other.m_entry);
    }
    return *this;
}

void KnownSecrets::Hold::release() noexcept
{
    if (!m_entry)
        return;
    Registry &known = registry();
    std::lock_guard guard(known.lock);
    std::erase(known.entries, m_entry);
    known.count.store(known.entries.size(), std::memory_order_release);
    m_entry.reset();
}

}
