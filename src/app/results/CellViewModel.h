#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>

namespace Tarnwell::Fanwick::Desktop::Results {

// One cell of a result grid: its text ("NULL" for a database null), whether it is a null,
// and the width of its column, so a view draws aligned cells without measuring.
struct CellViewModel
{
    Q_GADGET
    Q_PROPERTY(QString text MEMBER Text CONSTANT)
    Q_PROPERTY(bool isNull MEMBER IsNull CONSTANT)
    Q_PROPERTY(double width MEMBER Width CONSTANT)

public:
    QString Text;
    bool IsNull = false;
    double Width = 0;

    friend bool operator==(const CellViewModel &, const CellViewModel &) = default;
};

}

Q_DECLARE_METATYPE(Tarnwell::Fanwick::Desktop::Results::CellViewModel)
