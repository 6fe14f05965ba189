#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace Tarnwell::Fanwick::Detail {

// Builds a record's text form: "Name { A = 1, B = True }".
class RecordText
{
public:
    explicit RecordText(QStringView name)
        : m_text(name.toString() + QStringLiteral(" {"))
    {
    }

    RecordText &add(QStringView member, const QString &value)
    {
        m_text += m_first ? QStringLiteral(" ") : QStringLiteral(", ");
        m_first = false;
        m_text += member;
        m_text += QStringLiteral(" = ");
        m_text += value;
        return *this;
    }
    RecordText &add(QStringView member, const std::optional<QString> &value)
    {
        return add(member, value.value_or(QString()));
    }
    RecordText &add(QStringView member, bool value)
    {
        return add(member, value ? QStringLiteral("True") : QStringLiteral("False"));
    }
    RecordText &add(QStringView member, std::int64_t value) { return add(member, QString::number(value)); }
    RecordText &add(QStringView member, std::int32_t value) { return add(member, QString::number(value)); }
    RecordText &add(QStringView member, std::optional<std::int32_t> value)
    {
        return add(member, value ? QString::number(*value) : QString());
    }
    // Lists show their element kind and length, never their content: rows hold database
    // values, which must not reach logs through a record's text.
    RecordText &addList(QStringView member, QStringView elementName, std::size_t size)
    {
        return add(member, elementName.toString() + QLatin1Char('[') + QString::number(size) + QLatin1Char(']'));
    }

    QString text() const { return m_text + (m_first ? QStringLiteral("}") : QStringLiteral(" }")); }

private:
    QString m_text;
    bool m_first = true;
};

}
