#include "core/diagnostics/SecretScrubber.h"

#include <QRegularExpression>

#include <algorithm>
#include <iterator>
#include <optional>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Tarnwell::Core::Diagnostics {

// The expressions spell out what white space, word characters and a word start mean,
// rather than leaning on the engine's \s, \w and \b, whose Unicode tables differ from
// these in small ways: white space is any separator plus tab, line feed, vertical tab,
// form feed, carriage return and next line; word characters are letters, non-spacing
// marks, decimal digits and connector punctuation; a word start also refuses the zero
// width joiner and non-joiner before it. Every key that follows a word start begins
// with a letter, so "not after a word character" is the whole of the boundary test.
#define TARNWELL_SPACE_CHARS R"re(\t\n\x{0B}\f\r\x{85}\p{Z})re"
#define TARNWELL_SPACE "[" TARNWELL_SPACE_CHARS "]"
#define TARNWELL_WORD_CHARS R"re(\p{L}\p{Mn}\p{Nd}\p{Pc})re"
#define TARNWELL_WORD_START "(?<![" TARNWELL_WORD_CHARS R"re(\x{200C}\x{200D}]))re"
// The JSON member names whose string values are secrets.
#define TARNWELL_JSON_KEYS                                                                                    \
    "password|passwd|pass|pwd|secret|clientSecret|client_secret|token|accessToken|access_token|refreshToken|" \
    "refresh_token|id_token|apiKey|api_key|code_verifier|value"

namespace {

using Options = QRegularExpression::PatternOptions;

const QRegularExpression &build(const char *pattern, Options options)
{
    // Never freed: the expressions are shared by every thread until the process ends,
    // and log lines may still be written while static objects are being destroyed.
    auto *expression = new QRegularExpression(QString::fromUtf8(pattern), options);
    // Compiled (and JIT-compiled) once here, so matching from many threads only reads it.
    expression->optimize();
    Q_ASSERT_X(expression->isValid(), "SecretScrubber", qPrintable(expression->errorString()));
    return *expression;
}

constexpr Options IgnoreCase = QRegularExpression::CaseInsensitiveOption;
constexpr Options SingleLine = QRegularExpression::DotMatchesEverythingOption;

}

// The text being masked, and, when that text holds unpaired surrogates, the original
// beside it. The engine refuses to match in invalid UTF-16 at all, which would let
// every secret in such a text through; so matching runs on a copy whose unpaired
// surrogates are U+FFFD (one code unit for one, and like a surrogate neither a word
// character nor white space), and each edit is made to both at the same positions.
struct SecretScrubber::Texts {
    QString work;
    std::optional<QString> original;

    explicit Texts(const QString &text) : work(text)
    {
        if (QStringView(text).isValidUtf16())
            return;
        original = text;
        for (qsizetype i = 0; i < work.size(); ++i) {
            const QChar c = work.at(i);
            if (c.isHighSurrogate() && i + 1 < work.size() && work.at(i + 1).isLowSurrogate())
                ++i;
            else if (c.isSurrogate())
                work[i] = QChar::ReplacementCharacter;
        }
    }

    QString result() && { return original ? std::move(*original) : std::move(work); }
};

namespace {

// One expression with its replacement: `before`, the text of group `group` (when one is
// named), then `after`. A match in which group `when` took no part is left as it is:
// such expressions end in an alternative that only steps over text no later match
// could start in, which keeps the whole scan linear.
//
// The plain texts let a pass skip what cannot match without starting the engine (most
// log lines hold no secret at all): every match starts with `opening` and holds
// `needs`; a match that is masked ends at the last `closing` in the text.
struct Mask {
    const QRegularExpression &expression;
    QLatin1StringView before;
    const char16_t *group = nullptr;
    QLatin1StringView after;
    const char16_t *when = nullptr;
    std::u16string_view opening;
    std::u16string_view needs;
    std::u16string_view closing;
    // False when a cheaper test has ruled every match out.
    bool possible = true;
};

// The last place of needle in text (not empty), or -1. Qt's own search goes backwards one
// character at a time, which over a long text costs more than the match itself.
qsizetype lastIndexOfText(QStringView text, std::u16string_view needle)
{
    const auto length = qsizetype(needle.size());
    if (length > text.size())
        return -1;
    const char16_t *data = text.utf16();
    auto matchesAt = [&](qsizetype at) { return std::equal(needle.begin(), needle.end(), data + at); };
    qsizetype last = text.size() - length; // the last place it could start
#if defined(__SSE2__)
    const __m128i first = _mm_set1_epi16(short(needle.front()));
    for (; last >= 7; last -= 8) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + last - 7));
        unsigned bits = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(block, first)));
        while (bits != 0) {
            const int lane = (31 - __builtin_clz(bits)) / 2;
            if (matchesAt(last - 7 + lane))
                return last - 7 + lane;
            bits &= ~(3u << (2 * lane));
        }
    }
#endif
    for (; last >= 0; --last) {
        if (data[last] == needle.front() && matchesAt(last))
            return last;
    }
    return -1;
}

void replaceAll(const Mask &mask, QString &text, QString *original)
{
    QStringView subject(text);
    qsizetype from = 0;
    if (!mask.opening.empty()) {
        from = subject.indexOf(QStringView(mask.opening));
        if (from < 0)
            return;
    }
    if (!mask.needs.empty() && !subject.contains(QStringView(mask.needs)))
        return;
    if (!mask.possible)
        return;
    if (!mask.closing.empty()) {
        // Ending the subject right after the last closing text lets the greedy part
        // find it at once instead of giving back the rest of the text a character at
        // a time; a match past that point could never have been masked anyway.
        const qsizetype close = lastIndexOfText(subject, mask.closing);
        if (close < from)
            return;
        subject = subject.first(close + qsizetype(mask.closing.size()));
    }
    // Subjects are valid UTF-16 here (see Texts), so the engine's own check, another
    // pass over the text, is skipped.
    QRegularExpressionMatchIterator matches = mask.expression.globalMatch(
        subject, from, QRegularExpression::NormalMatch, QRegularExpression::DontCheckSubjectStringMatchOption);
    QString masked;
    QString maskedOriginal;
    qsizetype copied = 0;
    bool changed = false;
    auto append = [&](QString &to, const QString &from, const QRegularExpressionMatch &match) {
        if (to.isNull())
            to.reserve(from.size());
        to.append(QStringView(from).sliced(copied, match.capturedStart() - copied));
        to.append(mask.before);
        if (mask.group) {
            const QStringView name(mask.group);
            to.append(QStringView(from).sliced(match.capturedStart(name), match.capturedLength(name)));
        }
        to.append(mask.after);
    };
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        if (mask.when && !match.hasCaptured(QStringView(mask.when)))
            continue;
        append(masked, text, match);
        if (original)
            append(maskedOriginal, *original, match);
        copied = match.capturedEnd();
        changed = true;
    }
    if (!changed)
        return;
    masked.append(QStringView(text).sliced(copied));
    text = std::move(masked);
    if (original) {
        maskedOriginal.append(QStringView(*original).sliced(copied));
        *original = std::move(maskedOriginal);
    }
}

// What the newer masks need before their expression is worth starting, found in one
// pass over the text: a search per mask for its plain opening text costs more than all
// of them together here, as log lines are full of the hyphens and colons of dates.
// Masking only ever puts "***" where a secret was, so nothing found missing in the text
// before masking can appear later.
struct Triggers {
    bool separator = false;   // "=", "%", or ":" after anything but a digit (not a time)
    bool flag = false;        // "-P" or "--"
    bool providerKey = false; // "sk-"
    bool privateKey = false;  // "-----BEGIN "
    bool escapedQuote = false;
    bool tag = false;         // "<"
    bool namedSecret = false; // "_" and the first letter of PASSWORD, PWD, SECRET or KEY

    explicit Triggers(QStringView text)
    {
        const char16_t *data = text.utf16();
        const qsizetype size = text.size();
        qsizetype i = 0;
#if defined(__SSE2__)
        // Eight characters at a time: most blocks hold none of these, and a block is
        // passed with a few compares instead of a look-up and a branch per character.
        const __m128i wanted[] = {_mm_set1_epi16('='), _mm_set1_epi16('%'), _mm_set1_epi16(':'), _mm_set1_epi16('-'),
                                  _mm_set1_epi16('\\'), _mm_set1_epi16('<'), _mm_set1_epi16('_')};
        for (; i + 8 <= size; i += 8) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + i));
            __m128i hits = _mm_cmpeq_epi16(block, wanted[0]);
            for (std::size_t w = 1; w < std::size(wanted); ++w)
                hits = _mm_or_si128(hits, _mm_cmpeq_epi16(block, wanted[w]));
            unsigned bits = unsigned(_mm_movemask_epi8(hits));
            while (bits != 0) {
                const int lane = __builtin_ctz(bits) / 2;
                see(data, size, i + lane);
                bits &= ~(3u << (2 * lane));
            }
        }
#endif
        for (; i < size; ++i) {
            switch (data[i]) {
            case u'=': case u'%': case u':': case u'-': case u'\\': case u'<': case u'_':
                see(data, size, i);
                break;
            default:
                break;
            }
        }
    }

private:
    // One of the characters above, at i.
    void see(const char16_t *data, qsizetype size, qsizetype i)
    {
        auto at = [&](qsizetype j) { return j < size ? data[j] : u'\0'; };
        switch (data[i]) {
        case u'=':
        case u'%':
            separator = true;
            break;
        case u':':
            if (i > 0 && !(data[i - 1] >= u'0' && data[i - 1] <= u'9'))
                separator = true;
            break;
        case u'-':
            if (i >= 2 && data[i - 2] == u's' && data[i - 1] == u'k')
                providerKey = true;
            if (at(i + 1) == u'P')
                flag = true;
            if (at(i + 1) == u'-') {
                flag = true;
                if (!privateKey && QStringView(data + i, size - i).startsWith(u"-----BEGIN "))
                    privateKey = true;
            }
            break;
        case u'\\':
            if (at(i + 1) == u'"')
                escapedQuote = true;
            break;
        case u'<':
            tag = true;
            break;
        case u'_':
            switch (at(i + 1)) {
            case u'p': case u'P': case u's': case u'S': case u'k': case u'K':
                namedSecret = true;
                break;
            default:
                break;
            }
            break;
        default:
            break;
        }
    }
};

void applyAll(std::initializer_list<Mask> masks, QString &work, std::optional<QString> &original)
{
    for (const Mask &mask : masks)
        replaceAll(mask, work, original ? &*original : nullptr);
}

}

const QRegularExpression &SecretScrubber::AuthorizationHeader()
{
    static const QRegularExpression &expression = build(
        "(?<name>" TARNWELL_WORD_START "Authorization" TARNWELL_SPACE "*[:=]" TARNWELL_SPACE "*)"
        "(?:Bearer" TARNWELL_SPACE "+|Basic" TARNWELL_SPACE "+)?[^" TARNWELL_SPACE_CHARS ",;]+",
        IgnoreCase);
    return expression;
}

const QRegularExpression &SecretScrubber::BearerToken()
{
    static const QRegularExpression &expression =
        build(TARNWELL_WORD_START "Bearer" TARNWELL_SPACE R"re(+[A-Za-z0-9\-._~+/]+=*)re", IgnoreCase);
    return expression;
}

const QRegularExpression &SecretScrubber::WebToken()
{
    // When "eyJ" is not followed by a token, the rest of its run of token characters is
    // stepped over unmasked: any later "eyJ" inside that run has the same run end and a
    // shorter first part, so it cannot be a token either.
    static const QRegularExpression &expression = build(
        TARNWELL_WORD_START
        R"re(eyJ(?:(?<token>[A-Za-z0-9_-]{5,}\.[A-Za-z0-9_-]{5,}\.[A-Za-z0-9_-]*)|[A-Za-z0-9_-]*))re",
        {});
    return expression;
}

const QRegularExpression &SecretScrubber::PrivateKeyBlock()
{
    // Everything after the opening line up to the closing line (kept), or to the end of
    // the text when the block was cut off.
    static const QRegularExpression &expression =
        build("(?<begin>-----BEGIN [A-Z0-9 ]{0,40}PRIVATE KEY-----)(?:[^-]++|-(?!----END ))*+", {});
    return expression;
}

const QRegularExpression &SecretScrubber::ProviderKey()
{
    // The AI providers' keys ("sk-", "sk-ant-...", "sk-proj-..."), wherever they stand.
    static const QRegularExpression &expression = build("(?<![A-Za-z0-9_-])sk-[A-Za-z0-9_-]{20,}+", {});
    return expression;
}

const QRegularExpression &SecretScrubber::UrlPassword()
{
    // The password reaches the last "@" of the address, so one holding "/" or "@" goes
    // whole (a path with an "@" goes with it). A port (digits, then "/") is no password.
    // Without any "@" the rest of the address is stepped over: no later user information
    // in it could have a password either.
    static const QRegularExpression &expression = build(
        "(?<start>://[^/" TARNWELL_SPACE_CHARS ":@]+:)(?!\\d++/)"
        "(?:(?<password>[^" TARNWELL_SPACE_CHARS "\"'<>]*)@|[^" TARNWELL_SPACE_CHARS "\"'<>@]*+)",
        {});
    return expression;
}

const QRegularExpression &SecretScrubber::JsonSecret()
{
    // The string's body never gives back what it took: neither of its parts can end on
    // the closing quote, so no match is lost, and a long value needs no backtracking
    // stack (a plain repeated group runs out of it and then matches nothing at all).
    static const QRegularExpression &expression = build(
        "\"(?<key>" TARNWELL_JSON_KEYS ")\""
        TARNWELL_SPACE "*:" TARNWELL_SPACE R"re(*"(?:[^"\\]++|\\[^\n])*+")re",
        IgnoreCase);
    return expression;
}

const QRegularExpression &SecretScrubber::EscapedJsonSecret()
{
    // JSON written as a string inside other JSON: every quote of the inner document is
    // escaped (\"password\":\"...\"). In the inner string's value a "\\" pair is
    // the inner document's own escape and takes the next character with it, so an
    // escaped quote of the inner value does not end it.
    static const QRegularExpression &expression = build(
        R"re(\\"(?<key>)re" TARNWELL_JSON_KEYS R"re()\\")re" TARNWELL_SPACE "*:" TARNWELL_SPACE
        R"re(*\\"(?:[^"\\]++|\\\\(?:[^"\\]|\\[^"\\]|\\\\|\\")|\\[^"\\])*+\\")re",
        IgnoreCase);
    return expression;
}

const QRegularExpression &SecretScrubber::XmlSecret()
{
    // The text of an element named after a secret, up to the next tag.
    static const QRegularExpression &expression = build(
        "(?<open><(?:password|passwd|pwd|secret|client_?secret|api_?key|access_?token|refresh_?token|token)"
        "(?:" TARNWELL_SPACE "[^<>]*+)?>)[^<]++",
        IgnoreCase);
    return expression;
}

const QRegularExpression &SecretScrubber::CommandLinePassword()
{
    // sqlcmd's and bcp's "-P secret" (capital P only: "-p" means other things) and the
    // long options, after a blank or at the start; the value is a quoted text or a run
    // of anything but blanks; an unclosed quote takes the rest of the line.
    static const QRegularExpression &expression = build(
        "(?<flag>(?<![^" TARNWELL_SPACE_CHARS "\"'])(?:-P|--(?i:password|passwd|pwd))(?:" TARNWELL_SPACE "+|=))"
        R"re((?:"[^"]*+"|'[^']*+'|["'][^\r\n]*+|[^)re" TARNWELL_SPACE_CHARS R"re("'][^)re" TARNWELL_SPACE_CHARS "]*+)",
        {});
    return expression;
}

// What follows a key: "=", ":" or an encoded "=" ("%3D"), the key perhaps closed by a
// quote first; then the value (see KeyValueSecret).
#define TARNWELL_KEY_SEPARATOR "(?:[\"']?" TARNWELL_SPACE "*[:=]" TARNWELL_SPACE "*|%3D)"
#define TARNWELL_SECRET_VALUE                                                                                  \
    R"re((?!"\*\*\*")(?:N?'(?:[^']++|'')*+'|"(?:[^"]++|"")*+"|\{(?:[^}\r\n]++|\}\})*+\})re"               \
    R"re(|['"{][^\r\n]*+|[^;)re" TARNWELL_SPACE_CHARS R"re(&"',]+))re"
// A key's start: no word character before it, unless that is the last digit of a
// percent escape ("%3BPassword%3D...").
#define TARNWELL_KEY_START "(?<![" TARNWELL_WORD_CHARS R"re(\x{200C}\x{200D}](?<!%[0-9A-F]{2})))re"

const QRegularExpression &SecretScrubber::KeyValueSecret()
{
    // The key may stand in quotes ("Password"="...", {'password': '...'}) and is followed
    // by "=", ":" (YAML, headers; not for "sig", "code", "token" and "secret", which are
    // too common a word before a colon in prose such as "could not get a token: ...") or an encoded "=" ("%3D", whose value then runs on over encoded
    // separators up to a plain one).
    //
    // Values: a quoted text in which a doubled quote stands for one (T-SQL's N'...'
    // too), a braced value in which "}}" stands for "}" (ODBC), or a run of characters
    // up to ";", white space, "&", a quote or ",". A quote or brace that is never closed
    // takes the rest of the line. An already masked JSON value ("***") is left alone.
    static const QRegularExpression &expression = build(
        "(?<key>" TARNWELL_KEY_START
        "(?:(?:password|passwd|pwd|rmtpassword|code_verifier|"
        "account" TARNWELL_SPACE "?key|shared" TARNWELL_SPACE "?access" TARNWELL_SPACE "?key|shared" TARNWELL_SPACE
        "?access" TARNWELL_SPACE "?signature|client" TARNWELL_SPACE "?secret|client_secret|access" TARNWELL_SPACE
        "?token|access_token|refresh" TARNWELL_SPACE "?token|refresh_token|id_token|api[-_" TARNWELL_SPACE_CHARS
        "]?key|subscription[-_" TARNWELL_SPACE_CHARS "]?key)" TARNWELL_KEY_SEPARATOR
        "|(?:sig|code|token|secret)(?:[\"']?" TARNWELL_SPACE "*=" TARNWELL_SPACE "*|%3D)))" TARNWELL_SECRET_VALUE,
        IgnoreCase);
    return expression;
}

const QRegularExpression &SecretScrubber::NamedSecret()
{
    // Names ending in "_PASSWORD", "_PWD", "_SECRET" or "_KEY" (DB_PASSWORD, OLD_PASSWORD,
    // MSSQL_SA_PASSWORD), with the separators and values of KeyValueSecret; the last
    // part of the name is found without going back.
    static const QRegularExpression &expression = build(
        "(?<key>" TARNWELL_KEY_START "(?:[A-Za-z0-9]*+_)++(?:password|passwd|pwd|secret|key)" TARNWELL_KEY_SEPARATOR ")"
        TARNWELL_SECRET_VALUE,
        IgnoreCase);
    return expression;
}

// The three SQL Server messages mask from their opening text to the last closing text
// anywhere later. When no closing text follows the first opening, none follows any
// later one either, so the rest of the text is stepped over in the same match instead
// of being searched again from every later opening.

const QRegularExpression &SecretScrubber::DuplicateKey()
{
    static const QRegularExpression &expression =
        build(R"re(The duplicate key value is \((?:(?<values>.*)\)\.|.*))re", SingleLine);
    return expression;
}

const QRegularExpression &SecretScrubber::TruncatedValue()
{
    static const QRegularExpression &expression =
        build(R"re(Truncated value: '(?:(?<value>.*)'\.|.*))re", SingleLine);
    return expression;
}

const QRegularExpression &SecretScrubber::ConvertedValue()
{
    static const QRegularExpression &expression =
        build("converting the (?<type>[" TARNWELL_WORD_CHARS R"re(]+) value '(?:(?<value>.*)' to|.*))re", SingleLine);
    return expression;
}

void SecretScrubber::ApplySecretMasks(Texts &texts)
{
    using namespace Qt::Literals::StringLiterals;
    const Triggers found(texts.work);
    applyAll({{.expression = AuthorizationHeader(), .group = u"name", .after = "***"_L1},
              {.expression = BearerToken(), .before = "Bearer ***"_L1},
              {.expression = WebToken(), .before = "***"_L1, .when = u"token", .opening = u"eyJ"},
              {.expression = PrivateKeyBlock(), .group = u"begin", .after = "***"_L1, .possible = found.privateKey},
              {.expression = ProviderKey(), .before = "***"_L1, .possible = found.providerKey},
              {.expression = UrlPassword(), .group = u"start", .after = "***@"_L1, .when = u"password",
               .opening = u"://"},
              {.expression = JsonSecret(), .before = "\""_L1, .group = u"key", .after = "\":\"***\""_L1,
               .opening = u"\"", .needs = u":"},
              {.expression = EscapedJsonSecret(), .before = "\\\""_L1, .group = u"key",
               .after = "\\\":\\\"***\\\""_L1, .possible = found.escapedQuote},
              {.expression = XmlSecret(), .group = u"open", .after = "***"_L1, .possible = found.tag},
              {.expression = CommandLinePassword(), .group = u"flag", .after = "***"_L1, .possible = found.flag},
              {.expression = KeyValueSecret(), .group = u"key", .after = "***"_L1, .possible = found.separator},
              {.expression = NamedSecret(), .group = u"key", .after = "***"_L1,
               .possible = found.separator && found.namedSecret}},
             texts.work, texts.original);
}

void SecretScrubber::ApplySqlValueMasks(Texts &texts)
{
    using namespace Qt::Literals::StringLiterals;
    applyAll({{.expression = DuplicateKey(), .before = "The duplicate key value is (...)."_L1, .when = u"values",
               .opening = u"The duplicate key value is (", .closing = u")."},
              {.expression = TruncatedValue(), .before = "Truncated value: '...'."_L1, .when = u"value",
               .opening = u"Truncated value: '", .closing = u"'."},
              {.expression = ConvertedValue(), .before = "converting the "_L1, .group = u"type",
               .after = " value '...' to"_L1, .when = u"value", .opening = u"converting the ", .closing = u"' to"}},
             texts.work, texts.original);
}

QString SecretScrubber::Scrub(const QString &text)
{
    if (text.isEmpty())
        return QStringLiteral("");
    try {
        Texts texts(text);
        ApplySecretMasks(texts);
        ApplySqlValueMasks(texts);
        return std::move(texts).result();
    } catch (...) {
        // Out of memory: a text that could not be masked must not go out unmasked.
        return QStringLiteral("");
    }
}

QString SecretScrubber::WithoutSqlValues(const QString &text)
{
    if (text.isEmpty())
        return text.isNull() ? QStringLiteral("") : text;
    try {
        Texts texts(text);
        ApplySqlValueMasks(texts);
        return std::move(texts).result();
    } catch (...) {
        return QStringLiteral("");
    }
}

#undef TARNWELL_SPACE_CHARS
#undef TARNWELL_SPACE
#undef TARNWELL_WORD_CHARS
#undef TARNWELL_WORD_START
#undef TARNWELL_JSON_KEYS
#undef TARNWELL_KEY_SEPARATOR
#undef TARNWELL_SECRET_VALUE
#undef TARNWELL_KEY_START

}
