#pragma once

#include "app/services/SqlPasswordAnswer.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace Tarnwell::Fanwick::Desktop::Services {

// The dialogs, pickers and launcher that the tool's view models call, each shown over the
// owner window and completed when it has closed. With no owner window an operation shows
// nothing and completes at once with its empty result, as if cancelled. UI thread only;
// no operation takes a cancellation token.
class IFanwickWindows
{
public:
    virtual ~IFanwickWindows() = default;

    // Asks for the password of a SQL login on a server, showing the problem text when it
    // is not blank. Nothing when the dialog was cancelled or closed.
    virtual QCoro::Task<std::optional<SqlPasswordAnswer>> AskPasswordAsync(QString server, QString loginName,
                                                                            std::optional<QString> problem) = 0;

protected:
    IFanwickWindows() = default;
    IFanwickWindows(const IFanwickWindows &) = default;
    IFanwickWindows &operator=(const IFanwickWindows &) = default;
};

}
