#pragma once

#include "app/pick/DatabaseChoiceList.h"
#include "app/pick/DatabaseChoiceViewModel.h"
#include "app/pick/PickDatabaseViewModel.h"

#include <QObject>
#include <QtQml/qqml.h>

namespace Tarnwell::Fanwick::Desktop::Views {

// The add-databases window's view models, made known to the view under their own names.
struct PickDatabaseViewModelForeign
{
    Q_GADGET
    QML_FOREIGN(Tarnwell::Fanwick::Desktop::ViewModels::PickDatabaseViewModel)
    QML_NAMED_ELEMENT(PickDatabaseViewModel)
    QML_UNCREATABLE("The add-databases view model is made by the main view model.")
};

struct DatabaseChoiceViewModelForeign
{
    Q_GADGET
    QML_FOREIGN(Tarnwell::Fanwick::Desktop::ViewModels::DatabaseChoiceViewModel)
    QML_NAMED_ELEMENT(DatabaseChoiceViewModel)
    QML_UNCREATABLE("A found database is made by the add-databases view model.")
};

struct DatabaseChoiceListForeign
{
    Q_GADGET
    QML_FOREIGN(Tarnwell::Fanwick::Desktop::ViewModels::DatabaseChoiceList)
    QML_NAMED_ELEMENT(DatabaseChoiceList)
    QML_UNCREATABLE("The found databases are listed by the add-databases view model.")
};

}
