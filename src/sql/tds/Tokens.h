#pragma once

#include "sql/SqlValue.h"
#include "sql/tds/AllHeaders.h"
#include "sql/tds/SqlError.h"
#include "sql/tds/TypeInfo.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>
#include <variant>

namespace Tarnwell::Sql::Tds {

enum class TokenType : std::uint8_t {
    Offset = 0x78,
    ReturnStatus = 0x79,
    ColMetadata = 0x81,
    AltMetadata = 0x88,
    DataClassification = 0xA3,
    TabName = 0xA4,
    ColInfo = 0xA5,
    Order = 0xA9,
    Error = 0xAA,
    Info = 0xAB,
    ReturnValue = 0xAC,
    LoginAck = 0xAD,
    FeatureExtAck = 0xAE,
    Row = 0xD1,
    NbcRow = 0xD2,
    AltRow = 0xD3,
    EnvChange = 0xE3,
    SessionState = 0xE4,
    Sspi = 0xED,
    FedAuthInfo = 0xEE,
    Done = 0xFD,
    DoneProc = 0xFE,
    DoneInProc = 0xFF,
};

// DONE, DONEPROC and DONEINPROC.
struct DoneToken
{
    enum Status : std::uint16_t {
        More = 0x0001,
        Error = 0x0002,
        InTransaction = 0x0004,
        Count = 0x0010,
        Attention = 0x0020,
        ServerError = 0x0100,
    };
    // The CurCmd of a SELECT statement: its count is not "rows affected".
    static constexpr std::uint16_t SelectCommand = 0xC1;

    TokenType kind = TokenType::Done;
    std::uint16_t status = 0;
    std::uint16_t currentCommand = 0;
    // Present only when the Count bit is set.
    std::optional<std::uint64_t> rowCount;

    bool hasMore() const noexcept { return status & More; }
    bool isError() const noexcept { return status & (Error | ServerError); }
    bool isAttention() const noexcept { return status & Attention; }
    friend bool operator==(const DoneToken &, const DoneToken &) = default;
};

// INFO or ERROR.
struct MessageToken
{
    TokenType kind = TokenType::Info;
    SqlError message;
    friend bool operator==(const MessageToken &, const MessageToken &) = default;
};

struct LoginAckToken
{
    std::uint8_t interface = 0;
    std::uint32_t tdsVersion = 0;
    QString programName;
    std::uint8_t major = 0;
    std::uint8_t minor = 0;
    std::uint16_t build = 0;
    // "major.minor.build" with two-digit minor and four-digit build, as SQL Server writes its version.
    QString versionText() const;
    friend bool operator==(const LoginAckToken &, const LoginAckToken &) = default;
};

enum class EnvChangeType : std::uint8_t {
    Database = 1,
    Language = 2,
    CharacterSet = 3,
    PacketSize = 4,
    SortLocale = 5,
    SortFlags = 6,
    SqlCollation = 7,
    BeginTransaction = 8,
    CommitTransaction = 9,
    RollbackTransaction = 10,
    EnlistDtc = 11,
    DefectTransaction = 12,
    MirrorPartner = 13,
    PromoteTransaction = 15,
    TransactionManagerAddress = 16,
    TransactionEnded = 17,
    ResetConnectionAck = 18,
    UserInstance = 19,
    Routing = 20,
};

struct RoutingTarget
{
    QString server;
    std::uint16_t port = 0;
    friend bool operator==(const RoutingTarget &, const RoutingTarget &) = default;
};

struct EnvChangeToken
{
    EnvChangeType type = EnvChangeType::Database;
    // Text values (database, language, packet size, ...).
    QString newValue;
    QString oldValue;
    // Binary values (collation, transaction descriptors, ...).
    QByteArray newBytes;
    QByteArray oldBytes;
    std::optional<RoutingTarget> routing;

    // The 8-byte descriptor of a transaction change: the new one for begin, the old one otherwise.
    TransactionDescriptor descriptor() const;
    friend bool operator==(const EnvChangeToken &, const EnvChangeToken &) = default;
};

struct FeatureAck
{
    std::uint8_t featureId = 0;
    QByteArray data;
    friend bool operator==(const FeatureAck &, const FeatureAck &) = default;
};

struct FeatureExtAckToken
{
    QList<FeatureAck> features;
    friend bool operator==(const FeatureExtAckToken &, const FeatureExtAckToken &) = default;
};

struct FedAuthInfoToken
{
    QString stsUrl;
    QString spn;
    friend bool operator==(const FedAuthInfoToken &, const FedAuthInfoToken &) = default;
};

struct OrderToken
{
    QList<std::uint16_t> columns;
    friend bool operator==(const OrderToken &, const OrderToken &) = default;
};

struct ReturnStatusToken
{
    std::int32_t value = 0;
    friend bool operator==(const ReturnStatusToken &, const ReturnStatusToken &) = default;
};

struct ReturnValueToken
{
    std::uint16_t ordinal = 0;
    QString name;
    std::uint8_t status = 0;
    std::uint32_t userType = 0;
    std::uint16_t flags = 0;
    TypeInfo type;
    SqlValue value;
};

// One column of a result set.
struct ColumnInfo
{
    std::uint32_t userType = 0;
    std::uint16_t flags = 0;
    TypeInfo type;
    QStringList tableName;
    QString name;

    bool isNullable() const noexcept { return flags & 0x0001; }
};

using Columns = QList<ColumnInfo>;

struct ColMetadataToken
{
    // Shared with the rows that follow, which need the types to be read.
    std::shared_ptr<const Columns> columns;
};

struct RowToken
{
    // Empty when the row was skipped rather than decoded.
    QList<SqlValue> values;
    bool skipped = false;
};

struct SspiToken
{
    QByteArray data;
};

using Token = std::variant<ColMetadataToken, RowToken, DoneToken, MessageToken, EnvChangeToken, LoginAckToken,
                           FeatureExtAckToken, FedAuthInfoToken, OrderToken, ReturnStatusToken, ReturnValueToken,
                           SspiToken>;

}
