#include "runner/RunMessage.h"

#include "runner/RecordText.h"

#include <utility>

namespace Tarnwell::Fanwick {

RunMessage::RunMessage(QString text, bool isError, std::optional<std::int32_t> line,
                       std::optional<std::int32_t> number)
    : m_text(std::move(text))
    , m_isError(isError)
    , m_line(line)
    , m_number(number)
{
}

QString RunMessage::ToString() const
{
    return Detail::RecordText(u"RunMessage")
        .add(u"Text", m_text)
        .add(u"IsError", m_isError)
        .add(u"Line", m_line)
        .add(u"Number", m_number)
        .text();
}

std::size_t qHash(const RunMessage &message, std::size_t seed) noexcept
{
    return qHashMulti(seed, message.Text(), message.IsError(), message.Line().has_value(), message.Line().value_or(0),
                      message.Number().has_value(), message.Number().value_or(0));
}

}
