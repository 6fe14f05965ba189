// glib's headers use the word `signals`, which Qt defines as a macro, so libsecret comes
// before every Qt header in this file.
#ifdef __linux__
#include <libsecret/secret.h>
#endif

#include "core/KeyringItem.h"

#ifdef __linux__

#include "core/Errors.h"

#include <QDir>

#include <string_view>

namespace Tarnwell::Core {

namespace {

constexpr const char *Collection = SECRET_COLLECTION_DEFAULT;
constexpr const char *ProductAttribute = "Product";
constexpr const char *ProductValue = "Tarnwell";
constexpr const char *KindAttribute = "Kind";

const KeyringItemKind SavedSecrets{
    "com.tarnwell.Secrets", "Tarnwell saved secrets", "Saved secrets",
    // The data folder the secrets belong to: every instance for one folder shares one item.
    "Folder", "text/plain", "the saved secrets", "keyring:"};

struct GErrorFree {
    void operator()(GError *error) const noexcept { g_error_free(error); }
};
struct ObjectUnref {
    void operator()(gpointer object) const noexcept { g_object_unref(object); }
};
struct HashTableUnref {
    void operator()(GHashTable *table) const noexcept { g_hash_table_unref(table); }
};
struct ValueUnref {
    void operator()(SecretValue *value) const noexcept { secret_value_unref(value); }
};
struct ItemListFree {
    void operator()(GList *items) const noexcept { g_list_free_full(items, g_object_unref); }
};

using ErrorPtr = std::unique_ptr<GError, GErrorFree>;
using ServicePtr = std::unique_ptr<SecretService, ObjectUnref>;
using AttributesPtr = std::unique_ptr<GHashTable, HashTableUnref>;
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;
using ItemListPtr = std::unique_ptr<GList, ItemListFree>;

[[noreturn]] void ThrowStoreError(const KeyringItemKind &kind, const char *doing, GError *rawError)
{
    const ErrorPtr error(rawError);
    const QString reason = error ? QString::fromUtf8(error->message) : QStringLiteral("no reason was given");
    throw IOException(QStringLiteral("The keyring could not %1 %2: %3")
                          .arg(QLatin1String(doing), QLatin1String(kind.What), reason));
}

class KeyringItem final : public ProtectedSecretItem
{
public:
    KeyringItem(const KeyringItemKind &kind, QByteArray key)
        : m_kind(kind), m_key(std::move(key)),
          m_schema{kind.SchemaName,
                   SECRET_SCHEMA_NONE,
                   {
                       {ProductAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING},
                       {KindAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING},
                       {kind.KeyAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING},
                       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                   }}
    {
    }

    QString Identity() const override { return QString::fromUtf8(m_kind.IdentityPrefix) + QString::fromUtf8(m_key); }

    SecretText Read() override
    {
        ServicePtr service = Connect();
        AttributesPtr attributes = Attributes();
        GError *error = nullptr;
        // A locked item is unlocked through the keyring's own prompt. One that stays
        // locked is an error, never "absent": a write after it would replace every
        // secret the locked item holds.
        const auto flags = SecretSearchFlags(SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS);
        ItemListPtr items(secret_service_search_sync(service.get(), &m_schema, attributes.get(), flags, nullptr, &error));
        if (error)
            ThrowStoreError(m_kind, "read", error);
        if (!items)
            return {};
        auto *item = static_cast<SecretItem *>(items->data);
        if (secret_item_get_locked(item))
            throw IOException(QStringLiteral("The keyring that holds %1 is locked.").arg(QLatin1String(m_kind.What)));
        ValuePtr value(secret_item_get_secret(item));
        if (!value)
            throw IOException(QStringLiteral("The keyring did not hand out %1.").arg(QLatin1String(m_kind.What)));
        gsize length = 0;
        const gchar *bytes = secret_value_get(value.get(), &length);
        return SecretText(std::string_view(bytes, length));
    }

    void Write(const SecretText &bytes) override
    {
        ServicePtr service = Connect();
        AttributesPtr attributes = Attributes();
        ValuePtr value(secret_value_new(bytes.reveal().data(), gssize(bytes.size()), m_kind.ContentType));
        GError *error = nullptr;
        if (!secret_service_store_sync(service.get(), &m_schema, attributes.get(), Collection, m_kind.Label, value.get(), nullptr,
                                       &error))
            ThrowStoreError(m_kind, "write", error);
    }

    void Clear() override
    {
        ServicePtr service = Connect();
        AttributesPtr attributes = Attributes();
        GError *error = nullptr;
        // False without an error only means there was nothing to delete.
        if (!secret_service_clear_sync(service.get(), &m_schema, attributes.get(), nullptr, &error) && error)
            ThrowStoreError(m_kind, "delete", error);
    }

private:
    ServicePtr Connect() const
    {
        GError *error = nullptr;
        ServicePtr service(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error));
        if (!service)
            ThrowStoreError(m_kind, "reach", error);
        return service;
    }

    // The values stay owned by this item and the constants; the table only points at them.
    AttributesPtr Attributes() const
    {
        AttributesPtr attributes(g_hash_table_new(g_str_hash, g_str_equal));
        g_hash_table_insert(attributes.get(), const_cast<char *>(ProductAttribute), const_cast<char *>(ProductValue));
        g_hash_table_insert(attributes.get(), const_cast<char *>(KindAttribute), const_cast<char *>(m_kind.KindValue));
        g_hash_table_insert(attributes.get(), const_cast<char *>(m_kind.KeyAttribute), const_cast<char *>(m_key.constData()));
        return attributes;
    }

    const KeyringItemKind &m_kind;
    QByteArray m_key;
    SecretSchema m_schema;
};

}

std::unique_ptr<ProtectedSecretItem> OpenKeyringItem(const KeyringItemKind &kind, QByteArray key)
{
    return std::make_unique<KeyringItem>(kind, std::move(key));
}

std::unique_ptr<ProtectedSecretItem> ProtectedSecretItem::Open(const QString &folder)
{
    return OpenKeyringItem(SavedSecrets, QDir::cleanPath(QDir(folder).absolutePath()).toUtf8());
}

}

#endif
