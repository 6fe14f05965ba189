#pragma once

#include "sql/tds/ColMetadataTokenDecoder.h"
#include "sql/tds/FeatureExtAckTokenDecoder.h"
#include "sql/tds/ReturnValueTokenDecoder.h"
#include "sql/tds/RowTokenDecoder.h"
#include "sql/tds/Tokens.h"

#include <QByteArray>

namespace Tarnwell::Sql::Tds {

class ByteCursor;

// Turns the payload bytes of the server's messages into tokens. Payloads are fed packet by
// packet; a token whose bytes span packets is continued where it stopped, never started over.
// Each token kind has its own small decoder; tokens the client has no use for are skipped by
// their length, and a token that cannot be skipped safely is a protocol error.
class TokenReader
{
public:
    // Row: only from nextRow, for a kept row whose values went to the caller's list.
    enum class Status { Token, NeedMore, EndOfMessage, Row };

    explicit TokenReader(qsizetype maxValueBytes = ValueDecoder::DefaultMaxValueBytes);

    // The payload of one packet; endOfMessage for the last packet of a message. The bytes
    // are copied.
    void feed(QByteArrayView payload, bool endOfMessage);
    // The same without a copy: tokens are read straight from the caller's bytes, which must
    // stay as they are until next() says NeedMore or EndOfMessage (or reset). Only the
    // unread tail of a token cut by the packet's end is kept, by copy.
    void feedView(QByteArrayView payload, bool endOfMessage);
    // The next token; NeedMore until more payload is fed; EndOfMessage once the whole
    // message has been read (the next feed starts the next message). Throws
    // ProtocolException for bytes that are not a valid token stream.
    Status next(Token &token);
    // The same, except that a kept row is not made a token: its values are swapped into row,
    // whose old values the next row is then read over, and Status::Row is returned. This
    // is how rows are read one after another without a token each.
    Status nextRow(Token &token, QList<SqlValue> &row);
    // Whether rows are decoded (the default) or only read past.
    void setKeepRows(bool keep) { m_keepRows = keep; }
    bool keepsRows() const { return m_keepRows; }
    // Binary values of rows keep at most this many leading bytes (negative: all); see
    // ValueDecoder::setBinaryBytesKept.
    void setBinaryBytesKept(qsizetype bytes) { m_row.setBinaryBytesKept(bytes); }
    // See RowTokenDecoder::recycle.
    void recycleRow(QList<SqlValue> &&values) { m_row.recycle(std::move(values)); }
    // Forgets any partial message and the current column metadata.
    void reset();
    // No token is half read and no byte is waiting.
    bool isIdle() const
    {
        return m_active == Active::None && m_offset == m_buffer.size() && m_viewOffset == m_view.size();
    }

private:
    enum class Active { None, Length, Fixed, Skip, ColMetadata, Row, ReturnValue, FeatureExtAck };
    enum class Step { Produced, ProducedRow, NeedMore, Again };

    Step step(ByteCursor &cursor, Token &token);
    Step begin(ByteCursor &cursor);
    Step finishLength(ByteCursor &cursor, Token &token);
    Step finishFixed(ByteCursor &cursor, Token &token);
    void startSkip(std::uint64_t bytes);
    void startLength(int lengthBytes);
    void keepViewTail();
    Status read(Token &token, QList<SqlValue> *row);

    // Bytes kept from earlier payloads (a token cut by a packet's end, or copied feeds),
    // read before the view; the first m_bufferOwn of them are not the view's.
    QByteArray m_buffer;
    qsizetype m_offset = 0;
    qsizetype m_bufferOwn = 0;
    // The payload lent by feedView, read in place.
    QByteArrayView m_view;
    qsizetype m_viewOffset = 0;
    bool m_endOfMessage = false;

    Active m_active = Active::None;
    TokenType m_type = TokenType::Done;
    int m_lengthBytes = 0;
    bool m_lengthKnown = false;
    std::uint32_t m_length = 0;
    std::size_t m_fixedSize = 0;
    std::uint64_t m_skipRemaining = 0;

    bool m_keepRows = true;
    QList<SqlValue> *m_rowTarget = nullptr; // where nextRow puts a kept row
    std::shared_ptr<const Columns> m_columns;
    TextDecoders m_text;
    ColMetadataTokenDecoder m_colMetadata;
    RowTokenDecoder m_row;
    ReturnValueTokenDecoder m_returnValue;
    FeatureExtAckTokenDecoder m_featureExtAck;
};

}
