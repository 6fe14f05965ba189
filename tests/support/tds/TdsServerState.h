#pragma once

#include "support/tds/TdsTestServer.h"

#include <QMap>
#include <QMutex>

#include <functional>
#include <memory>

namespace Tarnwell::Testing {

// A scripted batch answer of TdsTestServer.
struct TdsBatchScript {
    int id = 0;
    std::function<bool(const QString &)> matches;
    std::function<std::optional<TdsResponse>(const TdsBatchContext &)> handler;
    TdsResponse response;
    int remaining = -1;
};

// Configuration and records shared by the test's thread and the server's sessions;
// every member is guarded by mutex.
struct TdsServerState {
    mutable QMutex mutex;

    TdsEncryption encryption = TdsEncryption::On;
    std::shared_ptr<SSL_CTX> tlsContext;
    TdsConnectionFault fault = TdsConnectionFault::None;
    std::uint8_t fedAuthRequiredAnswer = 1;
    bool ignoreAttention = false;
    bool attentionInOneDone = false;
    bool literalEncryption = false;
    int grantedPacketSize = 0;
    bool tls13 = false;
    QString serverName = QStringLiteral("TARNWELLTEST");
    QString productVersion = QStringLiteral("16.0.1000.6");
    QString edition = QStringLiteral("Developer Edition (64-bit)");

    QList<std::pair<QString, QString>> logins;
    QStringList databases;
    std::optional<QString> expectedAccessToken;
    QString stsUrl = QStringLiteral("https://login.microsoftonline.com/common");
    QString spn = QStringLiteral("https://database.windows.net/");
    QString tokenLoginName = QStringLiteral("tester@example.com");
    std::optional<TdsRoute> route;
    QList<TdsLoginAnswer> loginQueue;
    std::function<std::optional<TdsLoginAnswer>(const TdsLoginRecord &)> loginHandler;
    std::function<std::unique_ptr<TdsSspiAcceptor>()> sspiAcceptorFactory;

    QList<TdsBatchScript> scripts;
    int nextScriptId = 1;
    std::optional<TdsResponse> unscripted;
    QMap<TdsTransactionRequestKind, QList<TdsResponse>> transactionQueue;

    int connections = 0;
    int openConnections = 0;
    int attentions = 0;
    QList<TdsPreloginRecord> prelogins;
    QList<TdsLoginRecord> loginRecords;
    QList<TdsBatchRecord> batches;
    QList<TdsTransactionRecord> transactions;
    QMap<int, TdsSessionRecord> sessions;
    QStringList tlsErrors;
    QStringList protocolErrors;
};

}
