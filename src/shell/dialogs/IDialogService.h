#pragma once

#include <QCoroTask>
#include <QString>

namespace Tarnwell::Desktop::Dialogs {

// The Yes/No question every screen asks before something that cannot be taken back.
// UI thread only.
class IDialogService
{
public:
    virtual ~IDialogService() = default;

    // True only when the user pressed Yes; false for No, Enter, Escape, a window closed
    // any other way, and when there is no window to ask over.
    virtual QCoro::Task<bool> ConfirmAsync(QString question, QString detail) = 0;
};

}
