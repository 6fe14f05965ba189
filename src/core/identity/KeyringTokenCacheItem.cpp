// glib's headers use the word `signals`, which Qt defines as a macro, so libsecret comes
// before every Qt header in this file.
#ifdef __linux__
#include <libsecret/secret.h>
#endif

#include "core/ProtectedSecretItem.h"
#include "core/identity/TokenCache.h"

#ifdef __linux__

#include "core/Errors.h"

#include <string_view>

namespace Tarnwell::Core::Identity {

namespace {

// The token cache's own item in the Secret Service, apart from the saved secrets.
constexpr const char *SchemaName = "com.tarnwell.TokenCache";
constexpr const char *Collection = SECRET_COLLECTION_DEFAULT;
constexpr const char *Label = "Tarnwell sign-in tokens";
constexpr const char *ProductAttribute = "Product";
constexpr const char *ProductValue = "Tarnwell";
constexpr const char *KindAttribute = "Kind";
constexpr const char *KindValue = "Token cache";
constexpr const char *NameAttribute = "Name";
constexpr const char *ContentType = "application/json";

const SecretSchema *Schema()
{
    static const SecretSchema schema = {
        SchemaName,
        SECRET_SCHEMA_NONE,
        {
            {ProductAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING},
            {KindAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING},
            {NameAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
    };
    return &schema;
}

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

[[noreturn]] void ThrowStoreError(const char *doing, GError *rawError)
{
    const ErrorPtr error(rawError);
    const QString reason = error ? QString::fromUtf8(error->message) : QStringLiteral("no reason was given");
    throw IOException(
        QStringLiteral("The keyring could not %1 the sign-in tokens: %2").arg(QLatin1String(doing), reason));
}

class KeyringTokenCacheItem final : public ProtectedSecretItem
{
public:
    explicit KeyringTokenCacheItem(const QString &name)
        : m_name(name.toUtf8())
    {
    }

    QString Identity() const override { return QStringLiteral("keyring-token-cache:") + QString::fromUtf8(m_name); }

    SecretText Read() override
    {
        ServicePtr service = Connect();
        AttributesPtr attributes = Attributes();
        GError *error = nullptr;
        // A locked item is an error, never "absent": a write after it would drop the
        // other accounts' tokens.
        const auto flags = SecretSearchFlags(SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS);
        ItemListPtr items(
            secret_service_search_sync(service.get(), Schema(), attributes.get(), flags, nullptr, &error));
        if (error)
            ThrowStoreError("read", error);
        if (!items)
            return {};
        auto *item = static_cast<SecretItem *>(items->data);
        if (secret_item_get_locked(item))
            throw IOException(QStringLiteral("The keyring that holds the sign-in tokens is locked."));
        ValuePtr value(secret_item_get_secret(item));
        if (!value)
            throw IOException(QStringLiteral("The keyring did not hand out the sign-in tokens."));
        gsize length = 0;
        const gchar *bytes = secret_value_get(value.get(), &length);
        return SecretText(std::string_view(bytes, length));
    }

    void Write(const SecretText &bytes) override
    {
        ServicePtr service = Connect();
        AttributesPtr attributes = Attributes();
        ValuePtr value(secret_value_new(bytes.reveal().data(), gssize(bytes.size()), ContentType));
        GError *error = nullptr;
        if (!secret_service_store_sync(service.get(), Schema(), attributes.get(), Collection, Label, value.get(),
                                       nullptr, &error))
            ThrowStoreError("write", error);
    }

    void Clear() override
    {
        ServicePtr service = Connect();
        AttributesPtr attributes = Attributes();
        GError *error = nullptr;
        if (!secret_service_clear_sync(service.get(), Schema(), attributes.get(), nullptr, &error) && error)
            ThrowStoreError("delete", error);
    }

private:
    static ServicePtr Connect()
    {
        GError *error = nullptr;
        ServicePtr service(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error));
        if (!service)
            ThrowStoreError("reach", error);
        return service;
    }

    AttributesPtr Attributes() const
    {
        AttributesPtr attributes(g_hash_table_new(g_str_hash, g_str_equal));
        g_hash_table_insert(attributes.get(), const_cast<char *>(ProductAttribute), const_cast<char *>(ProductValue));
        g_hash_table_insert(attributes.get(), const_cast<char *>(KindAttribute), const_cast<char *>(KindValue));
        g_hash_table_insert(attributes.get(), const_cast<char *>(NameAttribute),
                            const_cast<char *>(m_name.constData()));
        return attributes;
    }

    QByteArray m_name;
};

}

std::unique_ptr<ProtectedSecretItem> OpenTokenCacheItem(const QString &cacheName)
{
    return std::make_unique<KeyringTokenCacheItem>(cacheName);
}

}

#else

namespace Tarnwell::Core::Identity {

std::unique_ptr<ProtectedSecretItem> OpenTokenCacheItem(const QString &)
{
    return nullptr;
}

}

#endif
