#include "runner/ScriptBatch.h"

namespace Tarnwell::Fanwick {

QString ScriptBatch::ToString() const
{
    return QStringLiteral("ScriptBatch { Text = %1, Line = %2, Repeat = %3 }")
        .arg(m_text, QString::number(m_line), QString::number(m_repeat));
}

}
