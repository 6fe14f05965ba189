#pragma once

#include <QString>

class QRegularExpression;

namespace Tarnwell::Core::Diagnostics {

// Masks secrets (authorization headers, bearer and web tokens, private keys, provider
// keys, URL passwords, JSON, XML, command-line and key=value secrets, T-SQL passwords)
// and the row values SQL Server quotes in its error messages, before a text leaves the
// program: log lines, crash files, texts sent to an AI provider.
//
// Both operations are pure, never throw and may be called from any thread at once;
// each takes time linear in the length of the text.
class SecretScrubber
{
public:
    SecretScrubber() = delete;

    // All masks in order, ending with WithoutSqlValues. A null or empty text gives "".
    static QString Scrub(const QString &text);
    // Only the masks of SQL Server's duplicate-key, truncation and conversion messages.
    static QString WithoutSqlValues(const QString &text);

private:
    // The shared expressions, in the order they are applied; each is built once.
    static const QRegularExpression &AuthorizationHeader();
    static const QRegularExpression &BearerToken();
    static const QRegularExpression &WebToken();
    static const QRegularExpression &PrivateKeyBlock();
    static const QRegularExpression &ProviderKey();
    static const QRegularExpression &UrlPassword();
    static const QRegularExpression &JsonSecret();
    static const QRegularExpression &EscapedJsonSecret();
    static const QRegularExpression &XmlSecret();
    static const QRegularExpression &CommandLinePassword();
    static const QRegularExpression &KeyValueSecret();
    static const QRegularExpression &NamedSecret();
    static const QRegularExpression &DuplicateKey();
    static const QRegularExpression &TruncatedValue();
    static const QRegularExpression &ConvertedValue();

    struct Texts;
    static void ApplySecretMasks(Texts &texts);
    static void ApplySqlValueMasks(Texts &texts);
};

}
