#pragma once

#include "app/results/MessageViewModel.h"
#include "app/results/ResultDatabaseViewModel.h"
#include "app/results/ResultGridModel.h"
#include "app/results/ResultSetViewModel.h"
#include "app/results/ScriptLineListModel.h"
#include "app/results/ViewModelListModel.h"
#include "app/run/RunViewModel.h"

#include <QObject>
#include <QtQml/qqml.h>

namespace Tarnwell::Fanwick::Desktop::Views {

// The run screen's view models, which live in the app library without QML, made known
// to the views under their own names so the run pane binds to them by type.
struct RunViewModelForeign
{
    Q_GADGET
    QML_FOREIGN(Tarnwell::Fanwick::Desktop::ViewModels::RunViewModel)
    QML_NAMED_ELEMENT(RunViewModel)
    QML_UNCREATABLE("A run screen is made by the main window for the selected list.")
};

struct ResultDatabaseViewModelForeign
{
    Q_GADGET
    QML_FOREIGN(Tarnwell::Fanwick::Desktop::Results::ResultDatabaseViewModel)
    QML_NAMED_ELEMENT(ResultDatabaseViewModel)
    QML_UNCREATABLE("A database's result is made by its run screen.")
};

struct MessageViewModelForeign
{
    Q_GADGET
    QML_FOREIGN(Tarnwell::Fanwick::Desktop::Results::MessageViewModel)
    QML_NAMED_ELEMENT(MessageViewModel)
    QML_UNCREATABLE("A message is made by its database's result.")
};

struct ResultSetViewModelForeign
{
    Q_GADGET
    QML_FOREIGN(Tarnwell::Fanwick::Desktop::Results::ResultSetViewModel)
    QML_NAMED_ELEMENT(ResultSetViewModel)
    QML_UNCREATABLE("A result set is made by its database's result.")
};

struct ResultGridModelForeign
{
    Q_GADGET
    QML_FOREIGN(Tarnwell::Fanwick::Desktop::Results::ResultGridModel)
    QML_NAMED_ELEMENT(ResultGridModel)
    QML_UNCREATABLE("A result grid is made by its database's result.")
};

struct ScriptLineListModelForeign
{
    Q_GADGET
    QML_FOREIGN(Tarnwell::Fanwick::Desktop::Results::ScriptLineListModel)
    QML_NAMED_ELEMENT(ScriptLineListModel)
    QML_UNCREATABLE("The script's lines are made by the run screen.")
};

struct ViewModelListModelForeign
{
    Q_GADGET
    QML_FOREIGN(Tarnwell::Fanwick::Desktop::Results::ViewModelListModel)
    QML_NAMED_ELEMENT(ViewModelListModel)
    QML_UNCREATABLE("A list of view models is made by the view model that owns it.")
};

}
