#pragma once

#include "app/windows/NameViewModel.h"
#include "app/windows/PasswordViewModel.h"

#include <QObject>
#include <QtQml/qqml.h>

namespace Tarnwell::Fanwick::Desktop::Views {

// The tool's small dialogs' view models, made known to the views under their own names.
struct NameViewModelForeign
{
    Q_GADGET
    QML_FOREIGN(Tarnwell::Fanwick::Desktop::ViewModels::NameViewModel)
    QML_NAMED_ELEMENT(NameViewModel)
    QML_UNCREATABLE("The name dialog's view model is made by the program.")
};

struct PasswordViewModelForeign
{
    Q_GADGET
    QML_FOREIGN(Tarnwell::Fanwick::Desktop::ViewModels::PasswordViewModel)
    QML_NAMED_ELEMENT(PasswordViewModel)
    QML_UNCREATABLE("The password dialog's view model is made by the program.")
};

}
