#pragma once

#include <QCoro/QCoroTask>
#include <QString>

class QWindow;

namespace Tarnwell::Desktop::Diagnostics {

// The per-user data folder's `logs` folder, opened in the desktop's file browser.
class LogsFolder
{
public:
    LogsFolder() = delete;

    static QString Path();

    // Without a window, nothing. Otherwise creates the folder (a failure is ignored) and
    // asks the desktop to open it; the answer is ignored.
    static QCoro::Task<void> OpenAsync(QWindow *window);
};

}
