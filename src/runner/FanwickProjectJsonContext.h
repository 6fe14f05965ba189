#pragma once

#include "core/Errors.h"
#include "runner/FanwickProjectFile.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace Tarnwell::Fanwick {

// The one fixed JSON shape of a project file: FanwickProjectFile with its list of
// FanwickProjectDatabase, read and written member by member from the tables in the
// source file (keys in writing order), without reflection.
class FanwickProjectJsonContext
{
public:
    // Nesting deeper than this is refused as a JSON error rather than followed; a project
    // file needs three levels.
    static constexpr std::size_t MaxDepth = 64;

    // The JSON could not be read into the shape: a syntax error, nesting too deep, or a
    // value of the wrong type or range. Carries where it happened.
    class JsonException : public Core::Exception
    {
    public:
        JsonException(QString message, std::size_t offset, std::int64_t line, std::int64_t column,
                      std::optional<QString> path);

        // Byte offset into the text that was read.
        std::size_t Offset() const noexcept { return m_offset; }
        // One-based; the column counts bytes from the start of the line.
        std::int64_t Line() const noexcept { return m_line; }
        std::int64_t Column() const noexcept { return m_column; }
        // The value being read in JSON path notation ("$", "$.databases[1].signIn"); absent
        // when reading failed before the document's value began.
        const std::optional<QString> &Path() const noexcept { return m_path; }

        QString typeName() const override
        {
            return QStringLiteral("Tarnwell::Fanwick::FanwickProjectJsonContext::JsonException");
        }

    private:
        std::size_t m_offset;
        std::int64_t m_line;
        std::int64_t m_column;
        std::optional<QString> m_path;
    };

    // Lenient reading of UTF-8 without a byte-order mark: line and block comments, trailing
    // commas, keys in any letter case (when a key appears more than once, in any letter
    // case, the last one in the text counts), unknown keys ignored. A null member or
    // element counts as absent; a JSON null document gives nothing. Throws JsonException.
    static std::optional<FanwickProjectFile> Read(std::string_view utf8);

    // Read over text given in pieces, so a large file's text is never held whole, nor a
    // document of it: each element of "databases" goes to onDatabase as soon as it is read.
    // Only what Read would take without a problem is read this way. Where exactly an error
    // lies, and which of several keys that differ only in letter case counts, needs the whole
    // text: then the reader gives up (so does it for keys outside ASCII), and Read over the
    // whole text says what is wrong.
    class Reader
    {
    public:
        // Returns false to give up reading.
        using DatabaseRead = std::function<bool(FanwickProjectDatabase &&)>;

        explicit Reader(DatabaseRead onDatabase);
        ~Reader();
        Reader(const Reader &) = delete;
        Reader &operator=(const Reader &) = delete;

        // False once the reader gave up; nothing more should be written then.
        bool Write(std::string_view utf8);
        // False when the reader gave up; otherwise the file as Read gives it, without its
        // "databases" (they went to onDatabase). Once only.
        bool Finish(FanwickProjectFile &file);

    private:
        class Handler;
        struct State;
        std::unique_ptr<State> m_state;
    };

    // Two blanks of indent per level, one member or element per line, CR LF line ends,
    // absent members left out, nothing after the closing brace. Texts escape only the
    // quotation mark, the reverse solidus and control characters.
    static std::string Write(const FanwickProjectFile &file);
};

}
