#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>

namespace Tarnwell::Fanwick::Desktop::Results {

// One column header of a result grid: its name and the width every cell of it shares.
struct ColumnViewModel
{
    Q_GADGET
    Q_PROPERTY(QString name MEMBER Name CONSTANT)
    Q_PROPERTY(double width MEMBER Width CONSTANT)

public:
    QString Name;
    double Width = 0;

    friend bool operator==(const ColumnViewModel &, const ColumnViewModel &) = default;
};

}

Q_DECLARE_METATYPE(Tarnwell::Fanwick::Desktop::Results::ColumnViewModel)
