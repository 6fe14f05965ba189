#pragma once

#include "core/Errors.h"
#include "core/ISecretStore.h"
#include "core/SecureStoreUnavailableException.h"

#include <QCoreApplication>
#include <QHash>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <mutex>
#include <optional>
#include <string>

namespace Tarnwell::Testing {

// The secure store, in memory and safe to call from any thread. It records the keys it was
// asked for, can be made unreachable (reads find nothing, writes throw as a locked keyring
// does) and notes whether it was called on the UI thread.
class MemorySecretStore : public Core::ISecretStore
{
public:
    std::optional<Core::SecretText> Get(const QString &key) override
    {
        note();
        std::lock_guard lock(m_lock);
        m_gets.append(key);
        if (m_unreachable || !m_values.contains(key))
            return std::nullopt;
        return m_values.value(key);
    }
    void Set(const QString &key, const Core::SecretText &value) override
    {
        note();
        std::lock_guard lock(m_lock);
        m_sets.append(key);
        if (m_unreachable)
            throw Core::SecureStoreUnavailableException(
                std::make_exception_ptr(Core::IOException(QStringLiteral("The keyring is locked."))));
        m_values.insert(key, value);
    }
    bool Remove(const QString &key) override
    {
        note();
        std::lock_guard lock(m_lock);
        m_removes.append(key);
        return !m_unreachable && m_values.remove(key) > 0;
    }

    // What the test arranges and reads back; none of these is recorded as a call.
    void SetUnreachable(bool unreachable) { m_unreachable = unreachable; }
    void Put(const QString &key, const QString &value) { put(key, Core::SecretText::fromQString(value)); }
    void Put(const QString &key, const std::string &value) { put(key, Core::SecretText(value)); }
    void Put(const QString &key, const char *value) { put(key, Core::SecretText(std::string(value))); }
    bool Has(const QString &key)
    {
        std::lock_guard lock(m_lock);
        return m_values.contains(key);
    }
    std::optional<QString> Value(const QString &key)
    {
        std::lock_guard lock(m_lock);
        if (!m_values.contains(key))
            return std::nullopt;
        return m_values.value(key).revealQString();
    }
    // The secret's bytes; empty when absent.
    std::string Text(const QString &key)
    {
        std::lock_guard lock(m_lock);
        const auto found = m_values.constFind(key);
        return found == m_values.constEnd() ? std::string() : std::string(found->reveal());
    }
    qsizetype Count()
    {
        std::lock_guard lock(m_lock);
        return m_values.size();
    }
    void Clear()
    {
        std::lock_guard lock(m_lock);
        m_values.clear();
    }
    QStringList Gets()
    {
        std::lock_guard lock(m_lock);
        return m_gets;
    }
    QStringList Sets()
    {
        std::lock_guard lock(m_lock);
        return m_sets;
    }
    QStringList Removes()
    {
        std::lock_guard lock(m_lock);
        return m_removes;
    }
    bool CalledOnUiThread() const { return m_calledOnUiThread; }

private:
    void put(const QString &key, const Core::SecretText &value)
    {
        std::lock_guard lock(m_lock);
        m_values.insert(key, value);
    }
    void note()
    {
        if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread())
            m_calledOnUiThread = true;
    }

    std::mutex m_lock;
    QHash<QString, Core::SecretText> m_values;
    QStringList m_gets;
    QStringList m_sets;
    QStringList m_removes;
    std::atomic<bool> m_unreachable = false;
    std::atomic<bool> m_calledOnUiThread = false;
};

}
