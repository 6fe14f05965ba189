#pragma once

#include "app/results/CellViewModel.h"
#include "runner/SharedList.h"

#include <QMetaType>
#include <QObject>
#include <QVariantList>

namespace Tarnwell::Fanwick::Desktop::Results {

// One kept row of a result grid. Cells compares by identity, as the run's own lists do.
struct RowViewModel
{
    Q_GADGET
    Q_PROPERTY(QVariantList cells READ CellList CONSTANT)

public:
    SharedList<CellViewModel> Cells;

    // The cells as QML lists them.
    QVariantList CellList() const
    {
        QVariantList cells;
        cells.reserve(static_cast<qsizetype>(Cells.size()));
        for (const CellViewModel &cell : Cells)
            cells.append(QVariant::fromValue(cell));
        return cells;
    }

    friend bool operator==(const RowViewModel &, const RowViewModel &) = default;
};

}

Q_DECLARE_METATYPE(Tarnwell::Fanwick::Desktop::Results::RowViewModel)
