#pragma once

// The real main window over a real main view model and the program's services, in a
// temporary data folder: the secure store in memory, the sign-in a stand-in that nobody
// has signed in to, dialogs and pickers the real ones. Helpers find the window's parts by
// object name and press keys and click on them as a person would.

#include "app/results/RowViewModel.h"
#include "app/lists/ListStore.h"
#include "app/main/MainViewModel.h"
#include "app/pick/PickFakes.h"
#include "app/services/FanwickServices.h"
#include "app/views/windows/FanwickWindows.h"
#include "assistant/AssistantSecrets.h"
#include "assistant/AssistantService.h"
#include "assistant/AssistantSettingsStore.h"
#include "shell/account/AccountFakes.h"
#include "shell/account/AccountViewModel.h"
#include "shell/keys/MenuKeys.h"
#include "shell/keys/NativeMenu.h"
#include "shell/settings/SettingsStore.h"
#include "shell/views/WindowHost.h"
#include "shell/views/dialogs/DialogService.h"
#include "sql/SqlPasswords.h"
#include "support/QuickParts.h"
#include "support/app/ShownParts.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace Tarnwell::Testing::MainWindow {

using Tarnwell::Fanwick::Desktop::Lists::ListStore;
using Tarnwell::Fanwick::Desktop::Lists::SavedList;
using Tarnwell::Fanwick::Desktop::Services::FanwickServices;
using Tarnwell::Fanwick::Desktop::ViewModels::MainViewModel;

// Sets the style sheet's dark flag of the engine's views.
inline void SetDark(QQmlEngine &engine, bool dark)
{
    QQmlComponent component(&engine);
    component.setData("import QtQml\nimport Tarnwell.Desktop\nQtObject { Component.onCompleted: TarnwellStyles.dark = " +
                          QByteArray(dark ? "true" : "false") + " }",
                      QUrl(QStringLiteral("qrc:/SetDark.qml")));
    std::unique_ptr<QObject> setter(component.create());
    QVERIFY2(setter, qPrintable(component.errorString()));
}

struct Desktop {
    QTemporaryDir folder;
    std::shared_ptr<Pick::MemoryStore> secrets = std::make_shared<Pick::MemoryStore>();
    Sql::SqlPasswords passwords{secrets};
    Pick::MemoryStore assistantSecrets;
    Assistant::AssistantService assistant{
        Assistant::AssistantSettingsStore(folder.filePath(QStringLiteral("assistant.json"))),
        Assistant::AssistantSecrets(assistantSecrets)};
    Tarnwell::Desktop::Settings::SettingsStore settings{folder.filePath(QStringLiteral("desktop.json"))};
    Tarnwell::Testing::FakeSignInService signIn;
    Tarnwell::Desktop::ViewModels::AccountViewModel account{signIn, settings, nullptr};
    ListStore lists{folder.filePath(QStringLiteral("fanwick-desktop.json"))};
    QQmlEngine engine;
    Tarnwell::Desktop::Views::WindowHost host{engine};
    Tarnwell::Desktop::Dialogs::DialogService dialogs{host.OwnerGetter(), host};
    Fanwick::Desktop::Views::FanwickWindows windows{host, host.OwnerGetter()};
    std::unique_ptr<FanwickServices> services;
    std::unique_ptr<MainViewModel> viewModel;
    std::unique_ptr<QQuickWindow> window;

    // What the QML engine warned about (type errors in bindings and handlers).
    QStringList qmlWarnings;

    Desktop()
    {
        engine.addImportPath(QStringLiteral("qrc:/"));
        QObject::connect(&engine, &QQmlEngine::warnings, [this](const QList<QQmlError> &warnings) {
            for (const QQmlError &warning : warnings)
                qmlWarnings << warning.toString();
        });
        services = std::make_unique<FanwickServices>(FanwickServices::SqlServices(passwords), account, assistant,
                                                     settings, lists, dialogs, windows, passwords);
    }

    ~Desktop()
    {
        // A run screen must outlive its run: stop one that a failed test left going.
        if (viewModel && viewModel->IsRunning()) {
            viewModel->StopCommand();
            (void)QTest::qWaitFor([this] { return !viewModel->IsRunning(); }, 15000);
        }
        if (window)
            window->close();
        window.reset();
        viewModel.reset();
    }

    // Saves the list, opens the window and selects the list in the lists box.
    QQuickWindow *OpenOnList(const SavedList &list);

    // Makes the view model over the lists stored so far, and the window over it, shown.
    QQuickWindow *Open(bool dark = false)
    {
        SetDark(engine, dark);
        viewModel = std::make_unique<MainViewModel>(*services);
        QQmlComponent component(&engine);
        component.setData("import Tarnwell.Fanwick.Desktop\nMainWindow {}\n", QUrl(QStringLiteral("qrc:/MainWindowTest.qml")));
        std::unique_ptr<QObject> created(component.createWithInitialProperties(
            {{QStringLiteral("viewModel"), QVariant::fromValue<QObject *>(viewModel.get())}}));
        if (!created) {
            qWarning().noquote() << component.errorString();
            return nullptr;
        }
        QQmlEngine::setObjectOwnership(created.get(), QQmlEngine::CppOwnership);
        window.reset(qobject_cast<QQuickWindow *>(created.release()));
        if (!window)
            return nullptr;
        Tarnwell::Desktop::Keys::MenuKeys::Attach(window.get());
        host.SetMainWindow(window.get());
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get()))
            return nullptr;
        window->requestActivate();
        (void)QTest::qWaitForWindowActive(window.get());
        return window.get();
    }
};

using App::FindShown;

inline QQuickItem *Part(QQuickWindow *window, const QString &name)
{
    QQuickItem *part = App::ShownPart(window, name);
    if (window && !part)
        qWarning().noquote() << "No part named" << name;
    return part;
}

inline bool Shows(QQuickWindow *window, const QString &name)
{
    QQuickItem *part = Part(window, name);
    return part && part->isVisible();
}

inline QString Text(QQuickWindow *window, const QString &name)
{
    QQuickItem *part = Part(window, name);
    return part ? part->property("text").toString() : QString();
}

// A left click in the middle of an item, as a person does it.
inline void Click(QQuickWindow *window, QQuickItem *item, Qt::MouseButton button = Qt::LeftButton)
{
    QVERIFY(item);
    QVERIFY2(item->isVisible(), qPrintable(item->objectName()));
    QTest::mouseClick(window, button, {}, item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
}

inline void Click(QQuickWindow *window, const QString &name, Qt::MouseButton button = Qt::LeftButton)
{
    Click(window, Part(window, name), button);
}

// The row of a list view, once it exists.
inline QQuickItem *Row(QQuickWindow *window, const QString &list, int index)
{
    QQuickItem *view = Part(window, list);
    QQuickItem *row = nullptr;
    if (view)
        QMetaObject::invokeMethod(view, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, row), Q_ARG(int, index));
    return row;
}

// Waits for the row of a list view and clicks it.
inline void ClickRow(QQuickWindow *window, const QString &list, int index)
{
    QTRY_VERIFY(Row(window, list, index));
    Click(window, Row(window, list, index));
}

inline QQuickWindow *Desktop::OpenOnList(const SavedList &list)
{
    lists.Save(list);
    QQuickWindow *shown = Open();
    if (shown)
        ClickRow(shown, QStringLiteral("ListsBox"), 0);
    return shown;
}

// The visible top-level window other than the main one that holds a part of that name.
inline QQuickWindow *Dialog(const QString &part, QWindow *except = nullptr)
{
    return App::WindowWith(part, except);
}

inline QQuickWindow *WaitForDialog(const QString &part, QWindow *except = nullptr)
{
    QQuickWindow *found = nullptr;
    if (!QTest::qWaitFor([&] { return (found = Dialog(part, except)) != nullptr; }, 10000))
        return nullptr;
    if (!QTest::qWaitForWindowExposed(found))
        return nullptr;
    found->requestActivate();
    (void)QTest::qWaitForWindowActive(found);
    return found;
}

// What the status bar's message reads.
inline QString StatusMessage(QQuickWindow *window)
{
    QQuickItem *bar = Part(window, QStringLiteral("StatusBar"));
    QQuickItem *text = bar ? bar->findChild<QQuickItem *>(QStringLiteral("MessageText")) : nullptr;
    return text ? text->property("text").toString() : QString();
}

// Types text into whatever has the focus.
using Tarnwell::Testing::Type;

}
