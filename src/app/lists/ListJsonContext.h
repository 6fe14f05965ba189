#pragma once

#include "app/lists/ListFile.h"
#include "core/Errors.h"

#include <QByteArrayView>
#include <QString>

#include <memory>

namespace Tarnwell::Fanwick::Desktop::Lists {

// The one JSON shape of the saved-lists file, fanwick-desktop.json: {"lists": [...]} with
// camelCase keys in a fixed order, the sign-in kind as its member name and the options
// nested in an object. Never holds a password.
class ListJsonContext
{
public:
    // The text is not the file's JSON: malformed, or a member of the wrong kind.
    class JsonException : public Core::Exception
    {
    public:
        using Exception::Exception;
        QString typeName() const override
        {
            return QStringLiteral("Tarnwell::Fanwick::Desktop::Lists::ListJsonContext::JsonException");
        }
    };

    ListJsonContext() = delete;

    // Strict JSON in UTF-8 (a leading byte-order mark is skipped). Keys match exactly and
    // unknown ones are skipped. A null document, a missing or null "lists" give no lists;
    // null entries of "lists" and "databases" are left out. A missing "name", "server" or
    // "database" reads as empty, a missing "databases" as no targets and a missing
    // "options" as a new RunOptions; inside "options" a missing member reads as false or 0.
    // "signIn" is a member name in any letter case or 0, 1 or 2. Nothing is cleaned here.
    static ListFile Read(QByteArrayView utf8);

    // Read over text given in pieces, so a large file's text need not stay in memory while
    // its lists are made. The pieces join to what Read takes, after any byte-order mark.
    class Reader
    {
    public:
        Reader();
        ~Reader();
        Reader(const Reader &) = delete;
        Reader &operator=(const Reader &) = delete;

        // Throws JsonException as soon as the text so far cannot begin a JSON document.
        void Write(QByteArrayView utf8);
        // Throws JsonException. Once only.
        ListFile Finish();

    private:
        struct State;
        std::unique_ptr<State> m_state;
    };

    // Indented by two blanks, CR LF between lines and none after the closing brace; an
    // absent script or user name leaves its key out; texts escape control characters,
    // everything outside printable ASCII and the characters sensitive in HTML as \u escapes.
    static QString Write(const ListFile &file);
};

}
