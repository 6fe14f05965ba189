#include "sql/tds/TokenReader.h"

#include "sql/tds/ByteCursor.h"
#include "sql/tds/DoneTokenDecoder.h"
#include "sql/tds/EnvChangeTokenDecoder.h"
#include "sql/tds/FedAuthInfoTokenDecoder.h"
#include "sql/tds/LoginAckTokenDecoder.h"
#include "sql/tds/MessageTokenDecoder.h"
#include "sql/tds/OrderTokenDecoder.h"
#include "sql/tds/SqlException.h"

#include <algorithm>

namespace Tarnwell::Sql::Tds {

namespace {

QString hex(std::uint8_t value)
{
    return QStringLiteral("0x%1").arg(value, 2, 16, QLatin1Char('0'));
}

}

TokenReader::TokenReader(qsizetype maxValueBytes) : m_row(maxValueBytes), m_returnValue(maxValueBytes) {}

void TokenReader::keepViewTail()
{
    if (m_viewOffset < m_view.size()) {
        if (m_offset > 0) {
            m_buffer.remove(0, m_offset);
            m_offset = 0;
        }
        m_buffer.append(m_view.data() + m_viewOffset, m_view.size() - m_viewOffset);
    }
    m_bufferOwn = m_buffer.size();
    m_view = {};
    m_viewOffset = 0;
}

void TokenReader::feed(QByteArrayView payload, bool endOfMessage)
{
    Q_ASSERT(!m_endOfMessage);
    keepViewTail();
    if (m_offset > 0 && m_offset >= m_buffer.size() / 2) {
        m_buffer.remove(0, m_offset);
        m_offset = 0;
    }
    m_buffer.append(payload.data(), payload.size());
    m_bufferOwn = m_buffer.size();
    m_endOfMessage = endOfMessage;
}

void TokenReader::feedView(QByteArrayView payload, bool endOfMessage)
{
    Q_ASSERT(!m_endOfMessage);
    keepViewTail();
    m_view = payload;
    m_viewOffset = 0;
    m_endOfMessage = endOfMessage;
}

void TokenReader::reset()
{
    m_buffer.clear();
    m_offset = 0;
    m_bufferOwn = 0;
    m_view = {};
    m_viewOffset = 0;
    m_endOfMessage = false;
    m_active = Active::None;
    m_columns.reset();
}

TokenReader::Status TokenReader::next(Token &token)
{
    return read(token, nullptr);
}

TokenReader::Status TokenReader::nextRow(Token &token, QList<SqlValue> &row)
{
    return read(token, &row);
}

TokenReader::Status TokenReader::read(Token &token, QList<SqlValue> *row)
{
    m_rowTarget = row;
    for (;;) {
        // Kept bytes first. Once only bytes taken from the view are left of them, reading goes
        // back to the view itself, where they came from.
        if (m_offset >= m_bufferOwn && m_offset < m_buffer.size()) {
            m_viewOffset -= m_buffer.size() - m_offset;
            m_offset = m_buffer.size();
        }
        if (m_offset == m_buffer.size() && m_offset > 0) {
            m_buffer.resize(0); // keeps the allocation for the next cut token
            m_offset = 0;
            m_bufferOwn = 0;
        }
        const bool fromBuffer = m_offset < m_buffer.size();
        ByteCursor cursor = fromBuffer
            ? ByteCursor(m_buffer.constData() + m_offset, std::size_t(m_buffer.size() - m_offset))
            : ByteCursor(m_view.data() + m_viewOffset, std::size_t(m_view.size() - m_viewOffset));
        const Step result = step(cursor, token);
        if (fromBuffer)
            m_offset += qsizetype(cursor.position());
        else
            m_viewOffset += qsizetype(cursor.position());
        switch (result) {
        case Step::Produced:
            return Status::Token;
        case Step::ProducedRow:
            return Status::Row;
        case Step::Again:
            continue;
        case Step::NeedMore:
            break;
        }
        if (fromBuffer && m_viewOffset < m_view.size()) {
            // A token cut by the last packet's end: join its kept bytes with the view's next
            // ones, a few at first and twice as many each time it is still short, so a long
            // token costs its own length in copies and the rest of the packet none.
            if (m_offset < m_buffer.size()) {
                const qsizetype wanted = std::max<qsizetype>(64, 2 * (m_buffer.size() - m_offset));
                const qsizetype count = std::min(wanted, m_view.size() - m_viewOffset);
                m_buffer.append(m_view.data() + m_viewOffset, count);
                m_viewOffset += count;
            }
            continue;
        }
        if (!m_endOfMessage) {
            keepViewTail();
            return Status::NeedMore;
        }
        if (m_active != Active::None || m_offset != m_buffer.size() || m_viewOffset != m_view.size())
            throwMalformed(QStringLiteral("the message ends in the middle of a token"));
        m_buffer.resize(0);
        m_offset = 0;
        m_bufferOwn = 0;
        m_view = {};
        m_viewOffset = 0;
        m_endOfMessage = false;
        return Status::EndOfMessage;
    }
}

void TokenReader::startSkip(std::uint64_t bytes)
{
    m_active = Active::Skip;
    m_skipRemaining = bytes;
}

void TokenReader::startLength(int lengthBytes)
{
    m_active = Active::Length;
    m_lengthBytes = lengthBytes;
    m_lengthKnown = false;
}

TokenReader::Step TokenReader::begin(ByteCursor &cursor)
{
    if (cursor.atEnd())
        return Step::NeedMore;
    const std::uint8_t byte = cursor.u8();
    m_type = TokenType(byte);
    switch (m_type) {
    case TokenType::ColMetadata:
        m_colMetadata.start();
        m_active = Active::ColMetadata;
        return Step::Again;
    case TokenType::Row:
    case TokenType::NbcRow:
        if (!m_columns)
            throwMalformed(QStringLiteral("a row arrived before its column metadata"));
        m_row.start(m_columns, m_type == TokenType::NbcRow, m_keepRows);
        m_active = Active::Row;
        return Step::Again;
    case TokenType::ReturnValue:
        m_returnValue.start();
        m_active = Active::ReturnValue;
        return Step::Again;
    case TokenType::FeatureExtAck:
        m_featureExtAck.start();
        m_active = Active::FeatureExtAck;
        return Step::Again;
    case TokenType::Done:
    case TokenType::DoneProc:
    case TokenType::DoneInProc:
        m_active = Active::Fixed;
        m_fixedSize = DoneTokenDecoder::BodySize;
        return Step::Again;
    case TokenType::ReturnStatus:
        m_active = Active::Fixed;
        m_fixedSize = 4;
        return Step::Again;
    case TokenType::Offset:
        startSkip(4);
        return Step::Again;
    case TokenType::Error:
    case TokenType::Info:
    case TokenType::LoginAck:
    case TokenType::EnvChange:
    case TokenType::Order:
    case TokenType::Sspi:
    case TokenType::TabName:
    case TokenType::ColInfo:
        startLength(2);
        return Step::Again;
    case TokenType::FedAuthInfo:
    case TokenType::SessionState:
        startLength(4);
        return Step::Again;
    case TokenType::AltMetadata:
    case TokenType::AltRow:
    case TokenType::DataClassification:
        throwMalformed(QStringLiteral("the token %1 was not asked for and cannot be read").arg(hex(byte)));
    }
    // A token added after this client: its kind bits say how long it is, when they can.
    switch (byte & 0x30) {
    case 0x10: // zero length
        m_active = Active::None;
        return Step::Again;
    case 0x30: // fixed length: 1, 2, 4 or 8 bytes
        startSkip(std::uint64_t(1) << ((byte >> 2) & 0x03));
        return Step::Again;
    case 0x20: // two-byte length
        startLength(2);
        return Step::Again;
    default:
        throwMalformed(QStringLiteral("unknown token %1").arg(hex(byte)));
    }
}

TokenReader::Step TokenReader::finishFixed(ByteCursor &cursor, Token &token)
{
    if (!cursor.has(m_fixedSize))
        return Step::NeedMore;
    ByteCursor body(cursor.bytes(m_fixedSize));
    m_active = Active::None;
    if (m_type == TokenType::ReturnStatus) {
        token = ReturnStatusToken{body.i32()};
        return Step::Produced;
    }
    token = DoneTokenDecoder::decode(m_type, body);
    return Step::Produced;
}

TokenReader::Step TokenReader::finishLength(ByteCursor &cursor, Token &token)
{
    if (!m_lengthKnown) {
        const std::size_t start = cursor.position();
        m_length = m_lengthBytes == 2 ? cursor.u16() : cursor.u32();
        if (cursor.isShort()) {
            cursor.rewind(start);
            return Step::NeedMore;
        }
        m_lengthKnown = true;
        switch (m_type) {
        case TokenType::TabName:
        case TokenType::ColInfo:
        case TokenType::SessionState:
            startSkip(m_length);
            return Step::Again;
        case TokenType::Error:
        case TokenType::Info:
        case TokenType::LoginAck:
        case TokenType::EnvChange:
        case TokenType::Order:
        case TokenType::Sspi:
        case TokenType::FedAuthInfo:
            break;
        default: // unknown token with a length: read past it
            startSkip(m_length);
            return Step::Again;
        }
        if (m_type == TokenType::FedAuthInfo && m_length > FedAuthInfoTokenDecoder::MaxLength)
            throwMalformed(QStringLiteral("FEDAUTHINFO announces %1 bytes").arg(m_length));
    }
    if (!cursor.has(m_length))
        return Step::NeedMore;
    ByteCursor body(cursor.bytes(m_length));
    m_active = Active::None;
    switch (m_type) {
    case TokenType::Error:
    case TokenType::Info:
        token = MessageTokenDecoder::decode(m_type, body);
        break;
    case TokenType::LoginAck:
        token = LoginAckTokenDecoder::decode(body);
        break;
    case TokenType::EnvChange:
        token = EnvChangeTokenDecoder::decode(body);
        break;
    case TokenType::Order:
        token = OrderTokenDecoder::decode(body);
        break;
    case TokenType::FedAuthInfo:
        token = FedAuthInfoTokenDecoder::decode(body);
        break;
    default:
        token = SspiToken{body.bytes(m_length).toByteArray()};
        break;
    }
    if (body.isShort())
        throwMalformed(QStringLiteral("a %1 token is shorter than what it holds").arg(hex(std::uint8_t(m_type))));
    return Step::Produced;
}

TokenReader::Step TokenReader::step(ByteCursor &cursor, Token &token)
{
    switch (m_active) {
    case Active::None:
        return begin(cursor);
    case Active::Fixed:
        return finishFixed(cursor, token);
    case Active::Length:
        return finishLength(cursor, token);
    case Active::Skip: {
        const auto count = std::size_t(std::min<std::uint64_t>(m_skipRemaining, cursor.remaining()));
        cursor.skip(count);
        m_skipRemaining -= count;
        if (m_skipRemaining > 0)
            return Step::NeedMore;
        m_active = Active::None;
        return Step::Again;
    }
    case Active::ColMetadata:
        if (!m_colMetadata.step(cursor))
            return Step::NeedMore;
        m_active = Active::None;
        {
            ColMetadataToken metadata = m_colMetadata.take();
            m_columns = metadata.columns;
            token = std::move(metadata);
        }
        return Step::Produced;
    case Active::Row:
        if (!m_row.step(cursor, m_text))
            return Step::NeedMore;
        m_active = Active::None;
        if (m_rowTarget && m_row.keeps()) {
            m_row.swapInto(*m_rowTarget);
            return Step::ProducedRow;
        }
        token = m_row.take();
        return Step::Produced;
    case Active::ReturnValue:
        if (!m_returnValue.step(cursor, m_text))
            return Step::NeedMore;
        m_active = Active::None;
        token = m_returnValue.take();
        return Step::Produced;
    case Active::FeatureExtAck:
        if (!m_featureExtAck.step(cursor))
            return Step::NeedMore;
        m_active = Active::None;
        token = m_featureExtAck.take();
        return Step::Produced;
    }
    return Step::NeedMore;
}

}
