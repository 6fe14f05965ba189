#include "runner/RunState.h"

namespace Tarnwell::Fanwick {

QString ToString(RunState state)
{
    switch (state) {
    case RunState::Succeeded:
        return QStringLiteral("Succeeded");
    case RunState::Failed:
        return QStringLiteral("Failed");
    case RunState::Stopped:
        return QStringLiteral("Stopped");
    case RunState::NotRun:
        return QStringLiteral("NotRun");
    }
    return QString::number(static_cast<int>(state));
}

}
