#include "shell/keys/MenuKeys.h"
#include "shell/keys/NativeMenu.h"
#include "support/TestMain.h"

#include <QShortcut>
#include <QWindow>

#include <memory>

using Tarnwell::Desktop::Keys::MenuCommand;
using Tarnwell::Desktop::Keys::MenuKeys;
using Tarnwell::Desktop::Keys::NativeMenu;
using Tarnwell::Desktop::Keys::NativeMenuItem;

namespace {

// File: Open (Ctrl+O), Export (Alt+X) with CSV (Ctrl+E) and More with Save all
// (Ctrl+Shift+S), a separator, Close (Ctrl+W); Help: About without a gesture.
struct Menus {
    NativeMenu bar;
    NativeMenuItem *open = nullptr, *exportItem = nullptr, *csv = nullptr, *saveAll = nullptr, *close = nullptr,
                   *about = nullptr;
    QVariantList ran;
    bool canRun = true;

    Menus()
    {
        auto *file = bar.Add(new NativeMenuItem(QStringLiteral("_File")));
        auto *fileMenu = new NativeMenu;
        file->SetSubmenu(fileMenu);
        open = item(fileMenu, QStringLiteral("Open"), QStringLiteral("Ctrl+O"), QStringLiteral("open"));
        exportItem = item(fileMenu, QStringLiteral("Export"), QStringLiteral("Alt+X"), QStringLiteral("export"));
        auto *exportMenu = new NativeMenu;
        exportItem->SetSubmenu(exportMenu);
        csv = item(exportMenu, QStringLiteral("CSV"), QStringLiteral("Ctrl+E"), QStringLiteral("csv"));
        auto *more = exportMenu->Add(new NativeMenuItem(QStringLiteral("More")));
        auto *moreMenu = new NativeMenu;
        more->SetSubmenu(moreMenu);
        saveAll = item(moreMenu, QStringLiteral("Save all"), QStringLiteral("Ctrl+Shift+S"), QStringLiteral("save all"));
        fileMenu->AddSeparator();
        close = item(fileMenu, QStringLiteral("Close"), QStringLiteral("Ctrl+W"), QStringLiteral("close"));
        auto *help = bar.Add(new NativeMenuItem(QStringLiteral("_Help")));
        auto *helpMenu = new NativeMenu;
        help->SetSubmenu(helpMenu);
        about = item(helpMenu, QStringLiteral("About"), QString(), QStringLiteral("about"));
    }

    NativeMenuItem *item(NativeMenu *menu, const QString &header, const QString &gesture, const QString &parameter)
    {
        auto *added = menu->Add(new NativeMenuItem(header));
        added->SetGesture(QKeySequence(gesture));
        added->SetCommandParameter(parameter);
        added->SetCommand(MenuCommand{[this](const QVariant &) { return canRun; },
                                      [this](const QVariant &value) { ran.append(value); }});
        return added;
    }
};

std::unique_ptr<QWindow> window()
{
    auto made = std::make_unique<QWindow>();
    made->setGeometry(0, 0, 400, 300);
    return made;
}

bool showActive(QWindow &window)
{
    window.show();
    window.requestActivate();
    return QTest::qWaitForWindowActive(&window);
}

}

class MenuKeysTest : public QObject
{
    Q_OBJECT

private slots:
    void walksTheMenuInPreOrder()
    {
        Menus menus;
        QCOMPARE(MenuKeys::ItemsWithGestures(&menus.bar),
                 (QList<NativeMenuItem *>{menus.open, menus.exportItem, menus.csv, menus.saveAll, menus.close}));
        QCOMPARE(MenuKeys::ItemsWithGestures(nullptr), QList<NativeMenuItem *>{});
    }

    void bindsTheGesturesWhenTheWindowOpens()
    {
        Menus menus;
        auto shown = window();
        NativeMenu::SetMenu(shown.get(), &menus.bar);
        QCOMPARE(NativeMenu::GetMenu(shown.get()), &menus.bar);
        MenuKeys::Attach(shown.get());
        QVERIFY(MenuKeys::Bindings(shown.get()).isEmpty());

        QVERIFY(showActive(*shown));
        const QList<QShortcut *> bindings = MenuKeys::Bindings(shown.get());
        QList<QKeySequence> keys;
        for (QShortcut *binding : bindings)
            keys.append(binding->key());
        QCOMPARE(keys, (QList<QKeySequence>{QKeySequence(QStringLiteral("Ctrl+O")), QKeySequence(QStringLiteral("Alt+X")),
                                             QKeySequence(QStringLiteral("Ctrl+E")),
                                             QKeySequence(QStringLiteral("Ctrl+Shift+S")),
                                             QKeySequence(QStringLiteral("Ctrl+W"))}));

        // A submenu's gesture runs its item's command with the item's parameter.
        QTest::keyClick(shown.get(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
        QTest::keyClick(shown.get(), Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(menus.ran, (QVariantList{QStringLiteral("save all"), QStringLiteral("open")}));

        // Opening again adds nothing.
        shown->hide();
        QVERIFY(showActive(*shown));
        QCOMPARE(MenuKeys::Bindings(shown.get()).size(), 5);
    }

    void aWindowAlreadyOpenGetsItsBindingsAtOnce()
    {
        Menus menus;
        auto shown = window();
        NativeMenu::SetMenu(shown.get(), &menus.bar);
        QVERIFY(showActive(*shown));
        MenuKeys::Attach(shown.get());
        QCOMPARE(MenuKeys::Bindings(shown.get()).size(), 5);
    }

    void disabledItemsAndCommandsThatCannotRunIgnoreTheirGesture()
    {
        Menus menus;
        auto shown = window();
        NativeMenu::SetMenu(shown.get(), &menus.bar);
        MenuKeys::Attach(shown.get());
        QVERIFY(showActive(*shown));

        menus.close->SetEnabled(false);
        QTest::keyClick(shown.get(), Qt::Key_W, Qt::ControlModifier);
        QVERIFY(menus.ran.isEmpty());
        menus.close->SetEnabled(true);
        QTest::keyClick(shown.get(), Qt::Key_W, Qt::ControlModifier);
        QCOMPARE(menus.ran, QVariantList{QStringLiteral("close")});

        menus.canRun = false;
        QTest::keyClick(shown.get(), Qt::Key_W, Qt::ControlModifier);
        QCOMPARE(menus.ran.size(), 1);
    }

    void noBindingsForAnExportedMenuOrNoMenu()
    {
        Menus menus;
        menus.bar.SetExported(true);
        auto exported = window();
        NativeMenu::SetMenu(exported.get(), &menus.bar);
        MenuKeys::Attach(exported.get());
        QVERIFY(showActive(*exported));
        QVERIFY(MenuKeys::Bindings(exported.get()).isEmpty());

        auto bare = window();
        MenuKeys::Attach(bare.get());
        QVERIFY(showActive(*bare));
        QVERIFY(MenuKeys::Bindings(bare.get()).isEmpty());
    }

    void theItemCommandUsesTheItemsOwnParameter()
    {
        Menus menus;
        const MenuKeys::MenuItemCommand command(menus.csv);
        QVERIFY(command.CanExecute(QStringLiteral("ignored")));
        command.Execute(QStringLiteral("ignored"));
        QCOMPARE(menus.ran, QVariantList{QStringLiteral("csv")});

        NativeMenuItem bare(QStringLiteral("Nothing"));
        bare.SetGesture(QKeySequence(QStringLiteral("Ctrl+N")));
        QVERIFY(!MenuKeys::MenuItemCommand(&bare).CanExecute());
        MenuKeys::MenuItemCommand(&bare).Execute();

        menus.csv->SetEnabled(false);
        QVERIFY(!command.CanExecute());
        menus.csv->Click();
        QCOMPARE(menus.ran.size(), 1);
        menus.csv->SetEnabled(true);
        menus.csv->Click();
        QCOMPARE(menus.ran.size(), 2);
    }

    void aMenuGoneFromItsWindowIsNoLongerFound()
    {
        auto menu = std::make_unique<NativeMenu>();
        QWindow shown;
        NativeMenu::SetMenu(&shown, menu.get());
        menu.reset();
        QCOMPARE(NativeMenu::GetMenu(&shown), nullptr);
    }
};

TARNWELL_GUI_TEST_MAIN(MenuKeysTest)
#include "MenuKeysTest.moc"
