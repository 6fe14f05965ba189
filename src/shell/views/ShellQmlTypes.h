#pragma once

#include "shell/about/AboutViewModel.h"
#include "shell/account/AccountViewModel.h"
#include "shell/diagnostics/CrashWindowModel.h"
#include "shell/settingsdialog/SettingsViewModel.h"
#include "shell/updates/UpdateViewModel.h"
#include "shell/viewmodels/ViewModelBase.h"

#include <QObject>
#include <QtQml/qqml.h>

namespace Tarnwell::Desktop::Views {

// The view models of the shell's windows and menus, which live in the shell library
// without QML, made known to the views under their own names so they bind with typed
// required properties.
// The base of every view model, known to the tooling so that a view model is seen to be
// an object.
struct ViewModelBaseForeign
{
    Q_GADGET
    QML_FOREIGN(Tarnwell::Desktop::ViewModels::ViewModelBase)
    QML_ANONYMOUS
};

struct AboutViewModelForeign
{
    Q_GADGET
    QML_FOREIGN(Tarnwell::Desktop::About::AboutViewModel)
    QML_NAMED_ELEMENT(AboutViewModel)
    QML_UNCREATABLE("The About window's view model is made by the program.")
};

struct AccountViewModelForeign
{
    Q_GADGET
    QML_FOREIGN(Tarnwell::Desktop::ViewModels::AccountViewModel)
    QML_NAMED_ELEMENT(AccountViewModel)
    QML_UNCREATABLE("The account is made by the program at start-up.")
};

struct CrashWindowModelForeign
{
    Q_GADGET
    QML_FOREIGN(Tarnwell::Desktop::Diagnostics::CrashWindowModel)
    QML_NAMED_ELEMENT(CrashWindowModel)
    QML_UNCREATABLE("A crash window's model is made by the crash handler.")
};

struct SettingsViewModelForeign
{
    Q_GADGET
    QML_FOREIGN(Tarnwell::Desktop::ViewModels::SettingsViewModel)
    QML_NAMED_ELEMENT(SettingsViewModel)
    QML_UNCREATABLE("The settings dialog's view model is made by the program.")
};

struct UpdateViewModelForeign
{
    Q_GADGET
    QML_FOREIGN(Tarnwell::Desktop::ViewModels::UpdateViewModel)
    QML_NAMED_ELEMENT(UpdateViewModel)
    QML_UNCREATABLE("The update window's view model is made by the program.")
};

}
