#pragma once

#include "core/ISecretStore.h"

#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace boost::json {
class object;
}

namespace Tarnwell::Core {

class ProtectedSecretItem;

// The secret store over the operating system's protected per-user store. The whole
// dictionary is one protected item (compact JSON object of strings): every operation
// reads it afresh and every change rewrites it whole, so a change made through another
// instance or another process is seen by the next operation.
//
// Every instance whose item is the same (two instances without a folder, say) shares
// one lock per item for the whole process, so their read-modify-write cycles never
// interleave and one instance's change cannot overwrite another's. Other processes are
// not coordinated.
//
// Calls are synchronous and wait on the OS store: on Linux a few D-Bus round trips to
// the Secret Service, and while the keyring is locked, for its unlock prompt. Code on
// the UI thread should make them from a worker (QtConcurrent::run, awaited with QCoro)
// rather than directly, so a slow or prompting keyring does not freeze the window.
class OsSecretStore final : public ISecretStore
{
public:
    // Makes the protected item for the resolved data folder.
    using ItemOpener = std::function<std::unique_ptr<ProtectedSecretItem>(const QString &folder)>;

    // No folder means the per-user data folder, resolved at the first operation. The
    // constructor touches neither the file system nor the OS store.
    explicit OsSecretStore(std::optional<QString> folder = std::nullopt);
    // The same rules over another item, such as a test's.
    OsSecretStore(std::optional<QString> folder, ItemOpener opener);
    ~OsSecretStore() override;
    OsSecretStore(const OsSecretStore &) = delete;
    OsSecretStore &operator=(const OsSecretStore &) = delete;

    std::optional<SecretText> Get(const QString &key) override;
    void Set(const QString &key, const SecretText &value) override;
    bool Remove(const QString &key) override;

private:
    // Opens the item once per instance; a failure is kept and met again by every call.
    ProtectedSecretItem &OpenItem();
    static boost::json::object ReadAll(ProtectedSecretItem &item);
    static void WriteAll(ProtectedSecretItem &item, const boost::json::object &dictionary);

    std::optional<QString> m_folder;
    ItemOpener m_opener;
    std::once_flag m_opening;
    std::unique_ptr<ProtectedSecretItem> m_item;
    std::mutex *m_itemLock = nullptr;
    std::exception_ptr m_openFailure;
};

}
