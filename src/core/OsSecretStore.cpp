#include "core/OsSecretStore.h"

#include "core/Errors.h"
#include "core/ProtectedSecretItem.h"
#include "core/SecureStoreUnavailableException.h"
#include "core/TarnwellPaths.h"
#include "core/diagnostics/DiagnosticLog.h"

#include <QByteArray>

#include <boost/json/memory_resource.hpp>
#include <boost/json/object.hpp>
#include <boost/json/parser.hpp>
#include <boost/json/serializer.hpp>
#include <boost/json/storage_ptr.hpp>
#include <boost/json/value.hpp>

#include <map>
#include <new>
#include <string_view>
#include <vector>

namespace Tarnwell::Core {

namespace {

using Diagnostics::DiagnosticLog;

constexpr auto LogArea = "Secrets";

// Heap memory for the parsed and serialised dictionary: zeroed before it is given back,
// so no copy of a secret lingers in freed memory.
class ZeroingResource final : public boost::json::memory_resource
{
    // Boost.JSON asks for at most the fundamental alignment, and may name another one
    // when it gives the memory back, so the alignment is left to plain new and delete.
    void *do_allocate(std::size_t size, std::size_t) override { return ::operator new(size); }

    void do_deallocate(void *data, std::size_t size, std::size_t) override
    {
        secureZero(data, size);
        ::operator delete(data);
    }

    bool do_is_equal(const boost::json::memory_resource &other) const noexcept override { return this == &other; }
};

boost::json::storage_ptr SecretStorage()
{
    static ZeroingResource resource;
    return boost::json::storage_ptr(&resource);
}

template <class T>
struct ZeroingAllocator {
    using value_type = T;
    ZeroingAllocator() = default;
    template <class U>
    ZeroingAllocator(const ZeroingAllocator<U> &) noexcept
    {
    }
    T *allocate(std::size_t count) { return std::allocator<T>().allocate(count); }
    void deallocate(T *data, std::size_t count) noexcept
    {
        secureZero(data, count * sizeof(T));
        std::allocator<T>().deallocate(data, count);
    }
    friend bool operator==(const ZeroingAllocator &, const ZeroingAllocator &) noexcept { return true; }
};

// One lock per protected item for the whole process: instances over the same item
// serialise their read-modify-write cycles against each other, not only their own.
std::mutex &ItemLock(const QString &identity)
{
    static std::mutex guard;
    // Never destroyed: an instance may still run while static objects are torn down.
    static auto *locks = new std::map<QString, std::mutex>();
    std::lock_guard lock(guard);
    return (*locks)[identity];
}

std::string_view MemberName(const QByteArray &utf8)
{
    return {utf8.constData(), std::size_t(utf8.size())};
}

[[noreturn]] void ThrowNotADictionary()
{
    throw IOException(QStringLiteral("The saved secrets are not a JSON object of strings."));
}

}

OsSecretStore::OsSecretStore(std::optional<QString> folder) : OsSecretStore(std::move(folder), &ProtectedSecretItem::Open) {}

OsSecretStore::OsSecretStore(std::optional<QString> folder, ItemOpener opener)
    : m_folder(std::move(folder)), m_opener(std::move(opener))
{
}

OsSecretStore::~OsSecretStore() = default;

std::optional<SecretText> OsSecretStore::Get(const QString &key)
{
    try {
        ProtectedSecretItem &item = OpenItem();
        std::lock_guard lock(*m_itemLock);
        const boost::json::object dictionary = ReadAll(item);
        if (const boost::json::value *found = dictionary.if_contains(MemberName(key.toUtf8())))
            return SecretText(std::string_view(found->get_string()));
        return std::nullopt;
    } catch (const std::bad_alloc &) {
        throw;
    } catch (const std::exception &error) {
        DiagnosticLog::Error(QString::fromLatin1(LogArea), QStringLiteral("Reading a saved secret"), error);
        return std::nullopt;
    } catch (...) {
        return std::nullopt;
    }
}

void OsSecretStore::Set(const QString &key, const SecretText &value)
{
    try {
        ProtectedSecretItem &item = OpenItem();
        std::lock_guard lock(*m_itemLock);
        boost::json::object dictionary = ReadAll(item);
        dictionary[MemberName(key.toUtf8())] = boost::json::string_view(value.reveal());
        WriteAll(item, dictionary);
    } catch (const std::bad_alloc &) {
        throw;
    } catch (...) {
        throw SecureStoreUnavailableException(std::current_exception());
    }
}

bool OsSecretStore::Remove(const QString &key)
{
    try {
        ProtectedSecretItem &item = OpenItem();
        std::lock_guard lock(*m_itemLock);
        boost::json::object dictionary = ReadAll(item);
        if (dictionary.stable_erase(MemberName(key.toUtf8())) == 0)
            return false;
        WriteAll(item, dictionary);
        return true;
    } catch (const std::bad_alloc &) {
        throw;
    } catch (const std::exception &error) {
        DiagnosticLog::Error(QString::fromLatin1(LogArea), QStringLiteral("Removing a saved secret"), error);
        return false;
    } catch (...) {
        return false;
    }
}

ProtectedSecretItem &OsSecretStore::OpenItem()
{
    std::call_once(m_opening, [this] {
        try {
            const QString folder = m_folder ? *m_folder : TarnwellPaths::AppDataFolder();
            std::unique_ptr<ProtectedSecretItem> item = m_opener(folder);
            if (!item)
                throw InvalidOperationException(QStringLiteral("No secure store is available on this system."));
            m_itemLock = &ItemLock(item->Identity());
            m_item = std::move(item);
        } catch (...) {
            m_openFailure = std::current_exception();
        }
    });
    if (m_openFailure)
        std::rethrow_exception(m_openFailure);
    return *m_item;
}

boost::json::object OsSecretStore::ReadAll(ProtectedSecretItem &item)
{
    const SecretText bytes = item.Read();
    if (bytes.isEmpty())
        return boost::json::object(SecretStorage());

    // Both the parser's working memory and the result live in zeroed memory.
    boost::json::parser parser(SecretStorage());
    parser.reset(SecretStorage());
    boost::system::error_code error;
    parser.write(bytes.reveal().data(), bytes.size(), error);
    if (error)
        ThrowNotADictionary();
    boost::json::value document = parser.release();
    if (document.is_null())
        return boost::json::object(SecretStorage());
    if (!document.is_object())
        ThrowNotADictionary();
    for (const auto &member : document.get_object()) {
        if (!member.value().is_string())
            ThrowNotADictionary();
    }
    return std::move(document.get_object());
}

void OsSecretStore::WriteAll(ProtectedSecretItem &item, const boost::json::object &dictionary)
{
    // An empty dictionary is never written: the item goes instead.
    if (dictionary.empty()) {
        item.Clear();
        return;
    }
    std::vector<char, ZeroingAllocator<char>> text;
    boost::json::serializer serializer;
    serializer.reset(&dictionary);
    char chunk[512];
    while (!serializer.done()) {
        const boost::json::string_view part = serializer.read(chunk, sizeof chunk);
        text.insert(text.end(), part.begin(), part.end());
    }
    secureZero(chunk, sizeof chunk);
    item.Write(SecretText(std::string_view(text.data(), text.size())));
}

}
