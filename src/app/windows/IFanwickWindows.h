#pragma once

#include "app/services/SqlPasswordAnswer.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace Tarnwell::Fanwick::Desktop::ViewModels {
class PickDatabaseViewModel;
}

namespace Tarnwell::Fanwick::Desktop::Services {

// Judges a list name (already trimmed): the problem to show, or nothing when it will do.
using NameValidator = std::function<std::optional<QString>(const QString &name)>;

// The dialogs, pickers and launcher that the tool's view models call, each shown over the
// owner window and completed when it has closed. With no owner window an operation shows
// nothing and completes at once with its empty result, as if cancelled. UI thread only;
// no operation takes a cancellation token.
//
// Every operation but the password prompt has a body that gives that empty result, so a
// test double overrides only what it is about.
class IFanwickWindows
{
public:
    // Why replacing a project file is asked about first.
    static constexpr const char16_t *ReplaceProjectDetail =
        u"A project file with that name is already there. Replacing it loses what it held.";

    virtual ~IFanwickWindows() = default;

    // Shows the add-databases window over the view model and completes once it has
    // closed; the outcome is the view model's Picked.
    virtual QCoro::Task<void> ShowPickDatabaseAsync(ViewModels::PickDatabaseViewModel &model);

    // Asks for the password of a SQL login on a server, showing the problem text when it
    // is not blank. Nothing when the dialog was cancelled or closed.
    virtual QCoro::Task<std::optional<SqlPasswordAnswer>> AskPasswordAsync(QString server, QString loginName,
                                                                            std::optional<QString> problem) = 0;

    // Asks for a list's name, starting from the text; the validator judges each trimmed
    // name before the dialog takes it. The trimmed name, or nothing when cancelled.
    virtual QCoro::Task<std::optional<QString>> AskNameAsync(QString title, QString text, NameValidator validator);

    // The SQL script to run: a local file path, or nothing.
    virtual QCoro::Task<std::optional<QString>> PickScriptAsync();
    // A local folder, chosen in a picker with the given title; or nothing.
    virtual QCoro::Task<std::optional<QString>> PickFolderAsync(QString title);
    // A project file to open: a local file path, or nothing.
    virtual QCoro::Task<std::optional<QString>> PickProjectAsync();
    // The file to save a project to, starting from the suggested file name; or nothing.
    virtual QCoro::Task<std::optional<QString>> PickSaveProjectAsync(QString suggestedName);

    // Opens a folder in the system's file browser, or a file with the application the
    // system associates with it. Whether that worked is not reported.
    virtual QCoro::Task<void> OpenFileAsync(QString path);

protected:
    IFanwickWindows() = default;
    IFanwickWindows(const IFanwickWindows &) = default;
    IFanwickWindows &operator=(const IFanwickWindows &) = default;
};

}
