#pragma once

#include "app/main/DatabaseItemViewModel.h"
#include "app/main/ListItemViewModel.h"
#include "app/main/MainViewModel.h"

#include <QObject>
#include <QtQml/qqml.h>

namespace Tarnwell::Fanwick::Desktop::Views {

// The main window's view models, which live in the tool's library without QML, made
// known to the views under their own names so they bind with typed required properties.
struct MainViewModelForeign
{
    Q_GADGET
    QML_FOREIGN(Tarnwell::Fanwick::Desktop::ViewModels::MainViewModel)
    QML_NAMED_ELEMENT(MainViewModel)
    QML_UNCREATABLE("The main view model is made by the program at start-up.")
};

struct ListItemViewModelForeign
{
    Q_GADGET
    QML_FOREIGN(Tarnwell::Fanwick::Desktop::ViewModels::ListItemViewModel)
    QML_NAMED_ELEMENT(ListItemViewModel)
    QML_UNCREATABLE("List items are made by the main view model.")
};

struct DatabaseItemViewModelForeign
{
    Q_GADGET
    QML_FOREIGN(Tarnwell::Fanwick::Desktop::ViewModels::DatabaseItemViewModel)
    QML_NAMED_ELEMENT(DatabaseItemViewModel)
    QML_UNCREATABLE("Database items are made by the main view model.")
};

}
