#pragma once

#include "support/tds/TdsScript.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <openssl/types.h>

namespace Tarnwell::Testing {

class TdsServerCore;

// The server's ENCRYPTION setting. Its PRELOGIN answer depends on what the client sent,
// as SQL Server's does:
//   Off: client OFF (or none) -> OFF, TLS for the login only; client ON/REQ -> ON, TLS for
//        the whole session; client NOT_SUP -> NOT_SUP, no TLS;
//   On: client NOT_SUP -> REQ and the connection is closed; else ON, TLS for the whole session;
//   Required: as On, but the answer is always REQ;
//   NotSupported: NOT_SUP, no TLS (a client that asked for encryption gives up).
enum class TdsEncryption { Off = 0, On = 1, NotSupported = 2, Required = 3 };

// Faults before or during the login, for tests of a client's error paths.
enum class TdsConnectionFault {
    None,
    CloseOnPrelogin,       // drop the connection when PRELOGIN arrives
    GarbageOnPrelogin,     // answer PRELOGIN with bytes that are not TDS
    SilentOnPrelogin,      // never answer PRELOGIN (a connect time-out)
    CloseDuringHandshake,  // drop the connection at the first TLS handshake packet
    CloseOnLogin,          // drop the connection when LOGIN7 arrives
    SilentOnLogin,         // never answer LOGIN7
};

// What the server saw in one PRELOGIN.
struct TdsPreloginRecord {
    int connection = 0;
    std::uint8_t encryption = 0xFF;      // the client's ENCRYPTION option; 0xFF when absent
    bool fedAuthRequiredSent = false;    // the client sent the FEDAUTHREQUIRED option
    std::uint8_t fedAuthRequired = 0;
    bool marsSent = false;
    std::uint8_t mars = 0;
    QString instance;
    QByteArray clientVersion;            // the 6 bytes of VERSION
};

// What the server saw in one LOGIN7 (and the FEDAUTH message after it).
struct TdsLoginRecord {
    int connection = 0;
    std::uint32_t tdsVersion = 0;        // as the client wrote it, e.g. 0x74000004
    std::uint32_t packetSize = 0;
    QString hostName;
    QString userName;
    bool passwordPresent = false;
    QString password;                    // de-obfuscated, so tests can check what was sent
    QString appName;
    QString serverName;
    QString language;
    QString database;
    bool integratedSecurity = false;     // fIntSecurity, with the SSPI bytes below
    QByteArray sspi;
    bool readOnlyIntent = false;
    bool encrypted = false;              // LOGIN7 came inside TLS
    QList<std::uint8_t> features;        // FeatureExt ids in order
    bool fedAuth = false;                // the FEDAUTH feature was present
    std::uint8_t fedAuthLibrary = 0;     // 1 security token, 2 MSAL/ADAL workflow
    std::uint8_t fedAuthWorkflow = 0;    // for library 2
    bool fedAuthEcho = false;
    QString accessToken;                 // from the feature (library 1) or the FEDAUTH message (library 2;
                                         // recorded at LOGIN7, the token filled in when it comes)
    QString integratedPrincipal;         // the principal the SSPI acceptor accepted (filled in when it does)
};

struct TdsBatchRecord {
    int connection = 0;
    QString text;
    bool hasTransactionHeader = false;
    std::uint64_t transactionDescriptor = 0;
    std::uint32_t outstandingRequests = 0;
    QString database;                    // the session's database when the batch arrived
    bool inTransaction = false;          // the session had a transaction open when it arrived
    bool descriptorMatches = true;       // the header's descriptor is the open transaction's (0 when none)
    bool resetConnection = false;        // the packet asked for a connection reset
};

enum class TdsTransactionRequestKind { Begin, Commit, Rollback, Save, Other };

struct TdsTransactionRecord {
    int connection = 0;
    TdsTransactionRequestKind kind = TdsTransactionRequestKind::Other;
    std::uint16_t requestType = 0;
    std::uint8_t isolationLevel = 0;
    QString name;
    std::uint64_t transactionDescriptor = 0; // from ALL_HEADERS
    bool descriptorMatches = true;
};

struct TdsSessionRecord {
    int connection = 0;
    bool open = false;
    bool loggedIn = false;
    bool tls = false;
    bool tlsResumed = false; // the client resumed an earlier TLS session
    QString database;
    bool inTransaction = false;
    std::uint64_t transactionDescriptor = 0;
};

// Where an accepted login is sent on (ENVCHANGE routing after LOGINACK).
struct TdsRoute {
    QString host;
    std::uint16_t port = 0;
};

// The server's answer to one login.
struct TdsLoginAnswer {
    enum class Kind { Accept, Refuse, Close, Silent };
    Kind kind = Kind::Accept;
    QList<TdsMessage> messages;          // Refuse: the errors before DONE; Accept: extra messages before LOGINACK
    QString database;                    // Accept: the session's database; empty = the login's, or "master"
    std::optional<TdsRoute> route;       // Accept: route instead of staying

    static TdsLoginAnswer accept() { return {}; }
    static TdsLoginAnswer routeTo(const QString &host, std::uint16_t port);
    // 18456 "Login failed for user '<user>'."
    static TdsLoginAnswer loginFailed(const QString &user);
    // 4060 "Cannot open database "<database>" requested by the login. The login failed." then 18456.
    static TdsLoginAnswer databaseUnavailable(const QString &database, const QString &user);
    static TdsLoginAnswer refuse(const QList<TdsMessage> &errors);
    static TdsLoginAnswer close();       // drop the connection, no answer
    static TdsLoginAnswer silent();      // no answer, connection kept open
};

// One step of the server's side of integrated sign-in (SSPI).
struct TdsSspiStep {
    enum class Kind { Continue, Accept, Refuse };
    Kind kind = Kind::Refuse;
    QByteArray token;                    // Continue: sent as an SSPI token; Accept: sent before LOGINACK when not empty
    QString principal;                   // Accept: the signed-in principal; Refuse: named in 18456 (else 18452)
};

// Accepts the SSPI blobs of one connection in turn (LOGIN7's, then each SSPI message).
class TdsSspiAcceptor {
public:
    virtual ~TdsSspiAcceptor() = default;
    virtual TdsSspiStep accept(const QByteArray &clientToken) = 0;
};

// What a batch handler is told.
struct TdsBatchContext {
    int connection = 0;
    QString text;
    QString userName;
    QString database;
    bool inTransaction = false;
};

// A loopback TDS 7.4 server for tests, on 127.0.0.1 with a port of its own, running in
// its own thread so that a client under test can use the test thread's event loop.
//
//   TdsTestServer server;
//   server.addLogin("sa", "secret");
//   server.setDatabases({"Sales", "Stock"});
//   server.addBatch("SELECT 1", TdsResponse().rows({{TdsColumn::integer({})}, {{1}}}));
//   server.start();                                   // throws when it cannot listen
//   ... connect the client to server.host(), server.port() ...
//   QTRY_COMPARE(server.batchTexts(), QStringList{"SELECT 1"});
//
// Every method is thread-safe. Configuration may change while clients are connected;
// a session reads it when it needs it. Handlers and predicates run in the server's
// thread. The default server takes any login (SQL login, access token or integrated)
// into any database, answers PRELOGIN with On and presents a self-signed certificate
// for localhost.
//
// Built-in answers, used when no scripted batch matches (texts compared after trimming,
// keywords in any letter case):
//   USE <db> / USE [db]: ENVCHANGE and INFO 5701; error 911 for a database not in
//     setDatabases() (when that list is not empty);
//   BEGIN TRAN[SACTION] / COMMIT [TRAN[SACTION]|WORK] / ROLLBACK [...]: the transaction
//     ENVCHANGEs, errors 3902 / 3903 without an open transaction;
//   the catalogue query of the database listing: setDatabases() less master, tempdb,
//     model and msdb, in name order;
//   the connection test query: product version, edition, the login and the database;
//   anything else: setUnscriptedResponse() (a plain DONE unless set).
// Transaction manager requests begin, commit and roll back the same session state.
class TdsTestServer
{
public:
    TdsTestServer();
    ~TdsTestServer();
    TdsTestServer(const TdsTestServer &) = delete;
    TdsTestServer &operator=(const TdsTestServer &) = delete;

    // Starts listening on 127.0.0.1; port 0 picks a free one. Throws std::runtime_error.
    void start(std::uint16_t port = 0);
    // Closes the listener and every connection; also done by the destructor.
    void stop();
    QString host() const { return QStringLiteral("127.0.0.1"); }
    std::uint16_t port() const;

    // --- Connection and TLS
    void setEncryption(TdsEncryption encryption);
    // The TLS context (certificate and key) for the handshake; see TestCertificates.
    void setTlsContext(std::shared_ptr<SSL_CTX> context);
    // TLS 1.3 inside PRELOGIN (SQL Server offers TLS 1.2 at most there; default off).
    void setTls13Allowed(bool allowed);
    void setConnectionFault(TdsConnectionFault fault);
    // Counts ATTENTION packets but never answers them (a server that hangs on cancel).
    void setIgnoreAttention(bool ignore);
    // By default an ATTENTION during a response ends that response with a plain DONE (a
    // message of its own even when nothing of the response went out yet), and the
    // acknowledgement, a DONE with the attention bit, follows as another message, as SQL
    // Server does. true: the interrupted response ends with the acknowledging DONE instead,
    // in one message (older servers; clients must take both).
    void setAttentionInOneDone(bool oneDone);
    // Answer ENCRYPTION with the setting itself whatever the client sent, and use TLS as
    // that answer alone says (a server that breaks the negotiation rules, for the
    // client's refusals).
    void setLiteralEncryptionAnswer(bool literal);
    // The packet size granted at login (512..32767); 0 (default): what the client asked.
    // After the login a packet longer than the granted size is a protocol error.
    void setGrantedPacketSize(int size);
    // The FEDAUTHREQUIRED answer in PRELOGIN when the client sent the option (default 1).
    void setFedAuthRequiredAnswer(std::uint8_t value);
    // Server name in messages, LOGINACK version and the answers of the test query.
    void setServerName(const QString &name);
    void setProductVersion(const QString &version, const QString &edition);

    // --- Logins
    // When any login is added, SQL logins must match one (user name in any letter
    // case, password exactly) or get 18456.
    void addLogin(const QString &user, const QString &password);
    // When not empty, a login's database must be one of these (any letter case) or
    // get 4060 then 18456; also the databases the catalogue query lists.
    void setDatabases(const QStringList &databases);
    // When set, an access token must equal it or get 18456 for
    // "<token-identified principal>".
    void setExpectedAccessToken(const QString &token);
    // FEDAUTHINFO for the MSAL/ADAL workflow (library 2).
    void setFedAuthInfo(const QString &stsUrl, const QString &spn);
    // Login name the test query reports for access-token logins.
    void setTokenLoginName(const QString &name);
    // Routes every accepted login (Azure's gateway does this).
    void setRouting(std::optional<TdsRoute> route);
    // The next logins get these answers, one each, before the rules above apply again.
    void queueLoginAnswer(const TdsLoginAnswer &answer);
    // Integrated logins go through an acceptor made for each connection by this factory
    // (run in the server's thread); without one any integrated login is taken.
    void setSspiAcceptorFactory(std::function<std::unique_ptr<TdsSspiAcceptor>()> factory);
    // Full control: return an answer, or nothing for the rules above.
    void setLoginHandler(std::function<std::optional<TdsLoginAnswer>(const TdsLoginRecord &)> handler);

    // --- Batches. The most recently added script that matches answers. times < 0: for
    // ever; else the script is dropped after that many answers.
    void addBatch(const QString &text, const TdsResponse &response, int times = -1); // compared after trimming
    void addBatch(std::function<bool(const QString &)> matches, const TdsResponse &response, int times = -1);
    void addBatchHandler(std::function<std::optional<TdsResponse>(const TdsBatchContext &)> handler);
    void setUnscriptedResponse(const TdsResponse &response);
    // Answer the next transaction manager request of that kind with this instead
    // (for example an error for a failing commit).
    void queueTransactionResponse(TdsTransactionRequestKind kind, const TdsResponse &response);

    // --- What happened
    int connectionCount() const;                  // connections accepted so far
    int openConnectionCount() const;
    int attentionCount() const;
    QList<TdsPreloginRecord> prelogins() const;
    QList<TdsLoginRecord> logins() const;
    QList<TdsBatchRecord> batches() const;
    QStringList batchTexts() const;
    QList<TdsTransactionRecord> transactionRequests() const;
    QList<TdsSessionRecord> sessions() const;
    QStringList tlsErrors() const;                // handshakes the server saw fail
    QStringList protocolErrors() const;           // malformed client messages (connection dropped)
    void clearRecords();

    // Runs the calling thread's event loop until the condition holds or the time is up.
    bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 10000) const;

private:
    std::unique_ptr<TdsServerCore> m_core;
};

}
