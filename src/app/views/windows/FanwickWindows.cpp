#include "app/views/windows/FanwickWindows.h"

#include "app/views/pick/PickDatabaseWindowPresenter.h"
#include "app/windows/NameViewModel.h"
#include "app/windows/PasswordViewModel.h"
#include "core/Errors.h"
#include "shell/views/WindowHost.h"
#include "shell/views/dialogs/DialogService.h"

#include <QCoroSignal>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>
#include <utility>

namespace Tarnwell::Fanwick::Desktop::Views {

using Core::InvalidOperationException;
using Services::SqlPasswordAnswer;
using ViewModels::NameViewModel;
using ViewModels::PasswordViewModel;

namespace {

// Fires once a picker has closed: accepted, rejected or destroyed with its owner. A picker
// that is accepted may first report itself rejected while it hides, so the outcome is
// settled only once the events of its closing are through: accepted if it said so at all.
class PickerClosed : public QObject
{
    Q_OBJECT

public:
    explicit PickerClosed(QObject &picker)
    {
        connect(&picker, SIGNAL(accepted()), this, SLOT(OnAccepted()));
        connect(&picker, SIGNAL(rejected()), this, SLOT(OnRejected()));
        connect(&picker, &QObject::destroyed, this, &PickerClosed::OnRejected);
    }

    bool IsClosed() const noexcept { return m_closed; }
    bool IsAccepted() const noexcept { return m_accepted; }

signals:
    void closed();

private slots:
    void OnAccepted() { Close(true); }
    void OnRejected() { Close(false); }

private:
    void Close(bool accepted)
    {
        m_accepted = m_accepted || accepted;
        if (m_closed)
            return;
        m_closed = true;
        QMetaObject::invokeMethod(this, &PickerClosed::closed, Qt::QueuedConnection);
    }

    bool m_closed = false;
    bool m_accepted = false;
};

QByteArray PickerQml(PickerOptions::Mode mode)
{
    switch (mode) {
    case PickerOptions::Mode::OpenFolder:
        return QByteArrayLiteral("import QtQuick.Dialogs\nFolderDialog {}\n");
    case PickerOptions::Mode::SaveFile:
        return QByteArrayLiteral("import QtQuick.Dialogs\nFileDialog { fileMode: FileDialog.SaveFile; acceptLabel: \"Save\" }\n");
    case PickerOptions::Mode::OpenFile:
        break;
    }
    return QByteArrayLiteral("import QtQuick.Dialogs\nFileDialog { fileMode: FileDialog.OpenFile }\n");
}

// The folder the last picker ended in, for the next one to start in: the system's picker
// remembers it, the toolkit's own does not.
QString lastFolder;

// That folder, or nothing before a picker has given something or once the folder has gone.
QString LastFolder()
{
    return !lastFolder.isEmpty() && QFileInfo(lastFolder).isDir() ? lastFolder : QString();
}

// The suggested file name as a file in the last picker's folder, else the documents
// folder; a name carrying folder separators must not point the picker into another folder.
QUrl SuggestedFile(QString name)
{
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    name.replace(QLatin1Char('\\'), QLatin1Char('_'));
    QString folder = LastFolder();
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty())
        folder = QDir::homePath();
    return QUrl::fromLocalFile(QDir(folder).filePath(name));
}

// A closed dialog is deleted later, and its bindings read its view model until then: the
// model goes by a deletion posted after the window's, so the window never sees it vanish.
void DeleteAfterWindow(std::unique_ptr<QObject> model)
{
    model.release()->deleteLater();
}

std::optional<QString> LocalPath(const QUrl &url)
{
    if (url.isEmpty() || !url.isLocalFile())
        return std::nullopt;
    const QString path = url.toLocalFile();
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

}

FanwickWindows::FanwickWindows(Tarnwell::Desktop::Views::WindowHost &host, OwnerGetter owner)
    : m_host(host),
      m_owner(std::move(owner))
{
}

QCoro::Task<void> FanwickWindows::ShowPickDatabaseAsync(ViewModels::PickDatabaseViewModel &model)
{
    QWindow *owner = m_owner ? m_owner() : nullptr;
    if (!owner)
        co_return;
    co_await PickDatabaseWindowPresenter::ShowAsync(m_host, model, owner);
}

QCoro::Task<std::optional<SqlPasswordAnswer>> FanwickWindows::AskPasswordAsync(QString server, QString loginName,
                                                                               std::optional<QString> problem)
{
    QWindow *owner = m_owner ? m_owner() : nullptr;
    if (!owner)
        co_return std::nullopt;
    auto model = std::make_unique<PasswordViewModel>(server, loginName, problem);
    std::unique_ptr<QQuickWindow> window = CreateWindow(
        QStringLiteral("PasswordWindow"), {{QStringLiteral("viewModel"), QVariant::fromValue<QObject *>(model.get())}});
    const QVariant result = co_await m_host.ShowModalAsync(std::move(window), owner);
    std::optional<SqlPasswordAnswer> answer;
    if (result == QVariant(true))
        answer = model->TakeAnswer();
    DeleteAfterWindow(std::move(model));
    co_return answer;
}

QCoro::Task<std::optional<QString>> FanwickWindows::AskNameAsync(QString title, QString text,
                                                                 Services::NameValidator validator)
{
    QWindow *owner = m_owner ? m_owner() : nullptr;
    if (!owner)
        co_return std::nullopt;
    auto model = std::make_unique<NameViewModel>(std::move(title), std::move(text), std::move(validator));
    std::unique_ptr<QQuickWindow> window = CreateWindow(
        QStringLiteral("NameWindow"), {{QStringLiteral("viewModel"), QVariant::fromValue<QObject *>(model.get())}});
    const QVariant result = co_await m_host.ShowModalAsync(std::move(window), owner);
    std::optional<QString> name;
    if (result == QVariant(true))
        name = model->Name();
    DeleteAfterWindow(std::move(model));
    co_return name;
}

QCoro::Task<std::optional<QString>> FanwickWindows::PickScriptAsync()
{
    return PickOverOwnerAsync(ScriptPicker());
}

QCoro::Task<std::optional<QString>> FanwickWindows::PickFolderAsync(QString title)
{
    return PickOverOwnerAsync(FolderPicker(title));
}

QCoro::Task<std::optional<QString>> FanwickWindows::PickProjectAsync()
{
    return PickOverOwnerAsync(ProjectPicker());
}

QCoro::Task<std::optional<QString>> FanwickWindows::PickSaveProjectAsync(QString suggestedName)
{
    return PickOverOwnerAsync(SaveProjectPicker(suggestedName));
}

QCoro::Task<void> FanwickWindows::OpenFileAsync(QString path)
{
    QWindow *owner = m_owner ? m_owner() : nullptr;
    if (!owner)
        co_return;
    const QFileInfo info(path);
    // A folder opens in the file browser, anything else with the application the system
    // associates with its type; the launcher's answer is not looked at.
    if (info.isDir())
        QDesktopServices::openUrl(QUrl::fromLocalFile(info.absoluteFilePath() + QLatin1Char('/')));
    else
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    co_return;
}

PickerOptions FanwickWindows::ScriptPicker()
{
    return {PickerOptions::Mode::OpenFile,
            QStringLiteral("Choose the SQL script to run"),
            {QStringLiteral("SQL script (*.sql)"), QStringLiteral("Any file (*)")},
            {},
            {}};
}

PickerOptions FanwickWindows::FolderPicker(const QString &title)
{
    return {PickerOptions::Mode::OpenFolder, title, {}, {}, {}};
}

PickerOptions FanwickWindows::ProjectPicker()
{
    return {PickerOptions::Mode::OpenFile,
            QStringLiteral("Choose a SQL Fanwick project file"),
            {QStringLiteral("SQL Fanwick project (*.fanwick.json)"), QStringLiteral("JSON (*.json)")},
            {},
            {}};
}

PickerOptions FanwickWindows::SaveProjectPicker(const QString &suggestedName)
{
    return {PickerOptions::Mode::SaveFile,
            QStringLiteral("Save the SQL Fanwick project file"),
            {QStringLiteral("SQL Fanwick project (*.fanwick.json)")},
            QStringLiteral("json"),
            suggestedName,
            QString::fromUtf16(ReplaceProjectDetail)};
}

namespace {

// What one picker gave, and whether the toolkit drew it in the owner window (no system
// picker was at hand).
struct Picked {
    std::optional<QString> Path;
    bool Drawn = false;
};

bool DrawnByToolkit(QWindow &owner)
{
    const QList<QObject *> parts = owner.findChildren<QObject *>();
    return std::any_of(parts.begin(), parts.end(), [](const QObject *part) {
        return part->inherits("QQuickFileDialogImpl") && part->property("visible").toBool();
    });
}

// Shows one picker, starting at that file when one is given.
QCoro::Task<Picked> PickOnceAsync(Tarnwell::Desktop::Views::WindowHost &host, PickerOptions options,
                                  QWindow *owner, QUrl start)
{
    QVariantMap properties{{QStringLiteral("title"), options.Title},
                           {QStringLiteral("parentWindow"), QVariant::fromValue(owner)}};
    if (options.Kind != PickerOptions::Mode::OpenFolder) {
        properties.insert(QStringLiteral("nameFilters"), options.NameFilters);
        properties.insert(QStringLiteral("defaultSuffix"), options.DefaultSuffix);
    }
    if (!start.isEmpty())
        properties.insert(QStringLiteral("selectedFile"), start);
    else if (const QString last = LastFolder(); !last.isEmpty())
        properties.insert(QStringLiteral("currentFolder"), QUrl::fromLocalFile(last));

    QQmlComponent component(&host.Engine());
    component.setData(PickerQml(options.Kind), QUrl(QStringLiteral("qrc:/Tarnwell/Fanwick/Desktop/Picker.qml")));
    std::unique_ptr<QObject> created(component.createWithInitialProperties(properties));
    if (!created)
        throw InvalidOperationException(QStringLiteral("The picker could not be made: ") +
                                        component.errorString().trimmed());
    QQmlEngine::setObjectOwnership(created.get(), QQmlEngine::CppOwnership);
    created->setObjectName(QStringLiteral("Picker"));
    // A child of its owner, so it goes with it; awaited through a guard.
    QPointer<QObject> picker(created.release());
    picker->setParent(owner);

    PickerClosed closed(*picker);
    QMetaObject::invokeMethod(picker, "open");
    if (!closed.IsClosed() && !picker->property("visible").toBool()) {
        delete picker.data();
        throw InvalidOperationException(QStringLiteral("The picker could not be shown."));
    }
    const bool drawn = DrawnByToolkit(*owner);
    co_await qCoro(&closed, &PickerClosed::closed);

    std::optional<QString> path;
    if (picker) {
        if (closed.IsAccepted()) {
            const char *chosen = options.Kind == PickerOptions::Mode::OpenFolder ? "selectedFolder" : "selectedFile";
            path = LocalPath(picker->property(chosen).toUrl());
            if (path)
                lastFolder = options.Kind == PickerOptions::Mode::OpenFolder ? *path : QFileInfo(*path).absolutePath();
        }
        // It may still be inside its own closing; let that finish first.
        picker->deleteLater();
    }
    co_return Picked{std::move(path), drawn};
}

}

QCoro::Task<std::optional<QString>> FanwickWindows::PickAsync(Tarnwell::Desktop::Views::WindowHost &host,
                                                              PickerOptions options, QWindow *owner)
{
    const bool saving = options.Kind == PickerOptions::Mode::SaveFile;
    QUrl start = saving && !options.SuggestedName.isEmpty() ? SuggestedFile(options.SuggestedName) : QUrl();
    const QPointer<QWindow> alive(owner);
    for (;;) {
        const Picked picked = co_await PickOnceAsync(host, options, owner, start);
        if (!saving || !picked.Path || !picked.Drawn || !alive || !QFileInfo(*picked.Path).isFile())
            co_return picked.Path;
        // The toolkit's own picker hands over an existing file without asking, so the
        // question the system's picker asks is asked here; No goes back to the picker.
        Tarnwell::Desktop::Dialogs::DialogService dialogs([alive] { return alive.data(); }, host);
        const bool replace = co_await dialogs.ConfirmAsync(
            QStringLiteral("Replace ") + QFileInfo(*picked.Path).fileName() + QStringLiteral("?"), options.ReplaceDetail);
        if (replace)
            co_return picked.Path;
        if (!alive)
            co_return std::nullopt;
        start = QUrl::fromLocalFile(*picked.Path);
    }
}

std::unique_ptr<QQuickWindow> FanwickWindows::CreateWindow(const QString &name, const QVariantMap &properties)
{
    QQmlComponent component(&m_host.Engine());
    component.setData(QStringLiteral("import Tarnwell.Fanwick.Desktop\n%1 {}\n").arg(name).toUtf8(),
                      QUrl(QStringLiteral("qrc:/Tarnwell/Fanwick/Desktop/FanwickWindows/%1.qml").arg(name)));
    if (component.isError())
        throw InvalidOperationException(QStringLiteral("The window ") + name + QStringLiteral(" could not be loaded: ") +
                                        component.errorString().trimmed());
    std::unique_ptr<QObject> created(component.createWithInitialProperties(properties));
    if (!created)
        throw InvalidOperationException(QStringLiteral("The window ") + name + QStringLiteral(" could not be created: ") +
                                        component.errorString().trimmed());
    QQmlEngine::setObjectOwnership(created.get(), QQmlEngine::CppOwnership);
    auto *window = qobject_cast<QQuickWindow *>(created.get());
    if (!window)
        throw InvalidOperationException(QStringLiteral("The QML type ") + name + QStringLiteral(" is not a window."));
    created.release();
    return std::unique_ptr<QQuickWindow>(window);
}

QCoro::Task<std::optional<QString>> FanwickWindows::PickOverOwnerAsync(PickerOptions options)
{
    QWindow *owner = m_owner ? m_owner() : nullptr;
    if (!owner)
        co_return std::nullopt;
    co_return co_await PickAsync(m_host, std::move(options), owner);
}

}

#include "FanwickWindows.moc"
