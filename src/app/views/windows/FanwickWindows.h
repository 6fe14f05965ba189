#pragma once

#include "app/windows/IFanwickWindows.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class QQuickWindow;
class QWindow;

namespace Tarnwell::Desktop::Views {
class WindowHost;
}

namespace Tarnwell::Fanwick::Desktop::Views {

// What one file or folder picker shows. Each picker takes one choice only.
struct PickerOptions {
    enum class Mode { OpenFile, OpenFolder, SaveFile };

    Mode Kind = Mode::OpenFile;
    QString Title;
    // File types in the toolkit's form, such as "SQL script (*.sql)", in the order shown.
    QStringList NameFilters;
    // Added to a typed file name that has no extension.
    QString DefaultSuffix;
    // The file name the save picker starts with.
    QString SuggestedName;
    // A save picker's: the detail of the question asked before an existing file is replaced.
    QString ReplaceDetail;
};

// The tool's window service: the name and password dialogs, the add-databases window, the
// file and folder pickers and the system launcher, each over the window the owner getter
// gives when the operation starts. With no owner window nothing is shown and the
// operation completes at once with its empty result.
//
// Keeps no state of its own: every call makes its window or picker anew. Failures of the
// toolkit (a window or picker that cannot be made or shown) end the operation's task with
// an exception. UI thread only; the host must outlive the service.
class FanwickWindows : public Services::IFanwickWindows
{
public:
    using OwnerGetter = std::function<QWindow *()>;

    FanwickWindows(Tarnwell::Desktop::Views::WindowHost &host, OwnerGetter owner);

    QCoro::Task<void> ShowPickDatabaseAsync(ViewModels::PickDatabaseViewModel &model) override;
    QCoro::Task<std::optional<Services::SqlPasswordAnswer>> AskPasswordAsync(QString server, QString loginName,
                                                                              std::optional<QString> problem) override;
    QCoro::Task<std::optional<QString>> AskNameAsync(QString title, QString text,
                                                     Services::NameValidator validator) override;
    QCoro::Task<std::optional<QString>> PickScriptAsync() override;
    QCoro::Task<std::optional<QString>> PickFolderAsync(QString title) override;
    QCoro::Task<std::optional<QString>> PickProjectAsync() override;
    QCoro::Task<std::optional<QString>> PickSaveProjectAsync(QString suggestedName) override;
    QCoro::Task<void> OpenFileAsync(QString path) override;

    // The pickers the operations show.
    static PickerOptions ScriptPicker();
    static PickerOptions FolderPicker(const QString &title);
    static PickerOptions ProjectPicker();
    static PickerOptions SaveProjectPicker(const QString &suggestedName);

    // Shows a picker over the owner and completes once it has closed: the chosen item's
    // local path, or nothing when it was cancelled, gave nothing or gave no local path. A
    // save picker gives an existing file only once the user has agreed to replace it.
    // InvalidOperationException when the picker cannot be made or shown.
    static QCoro::Task<std::optional<QString>> PickAsync(Tarnwell::Desktop::Views::WindowHost &host,
                                                         PickerOptions options, QWindow *owner);

private:
    // A window type of this tool's QML module, not yet shown.
    std::unique_ptr<QQuickWindow> CreateWindow(const QString &name, const QVariantMap &properties);
    QCoro::Task<std::optional<QString>> PickOverOwnerAsync(PickerOptions options);

    Tarnwell::Desktop::Views::WindowHost &m_host;
    OwnerGetter m_owner;
};

}
