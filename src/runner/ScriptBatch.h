#pragma once

#include <QHashFunctions>
#include <QString>

#include <cstddef>
#include <functional>
#include <utility>

namespace Tarnwell::Fanwick {

// One batch of a script: its text exactly as written, the script line (from 1) on which
// it starts, and how many times it runs.
class ScriptBatch final
{
public:
    ScriptBatch(QString text, qint32 line, qint32 repeat)
        : m_text(std::move(text)), m_line(line), m_repeat(repeat)
    {
    }

    const QString &Text() const noexcept { return m_text; }
    qint32 Line() const noexcept { return m_line; }
    qint32 Repeat() const noexcept { return m_repeat; }

    // "ScriptBatch { Text = ..., Line = ..., Repeat = ... }"
    QString ToString() const;

    friend bool operator==(const ScriptBatch &, const ScriptBatch &) = default;

    friend size_t qHash(const ScriptBatch &batch, size_t seed = 0) noexcept
    {
        return qHashMulti(seed, batch.m_text, batch.m_line, batch.m_repeat);
    }

private:
    QString m_text;
    qint32 m_line;
    qint32 m_repeat;
};

}

template <>
struct std::hash<Tarnwell::Fanwick::ScriptBatch>
{
    std::size_t operator()(const Tarnwell::Fanwick::ScriptBatch &batch) const noexcept { return qHash(batch); }
};
