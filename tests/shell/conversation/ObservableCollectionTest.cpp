#include "shell/conversation/ObservableCollection.h"
#include "support/TestMain.h"

#include <QSignalSpy>

using Tarnwell::Desktop::ViewModels::ObservableCollection;

class ObservableCollectionTest : public QObject
{
    Q_OBJECT

private slots:
    void changesAreRows()
    {
        ObservableCollection list;
        QObject a, b, c;
        QSignalSpy inserted(&list, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&list, &QAbstractItemModel::rowsRemoved);
        QSignalSpy count(&list, &ObservableCollection::countChanged);

        list.Append(&a);
        list.Append(&c);
        list.Insert(1, &b);
        QCOMPARE(list.Items(), (QList<QObject *>{&a, &b, &c}));
        QCOMPARE(inserted.count(), 3);
        QCOMPARE(inserted.at(2).at(1).toInt(), 1);
        QCOMPARE(list.rowCount(), 3);
        QCOMPARE(list.roleNames().value(ObservableCollection::ItemRole), QByteArray("item"));
        QCOMPARE(list.data(list.index(1), ObservableCollection::ItemRole).value<QObject *>(), &b);
        QVERIFY(!list.data(list.index(1), Qt::DisplayRole).isValid());
        QCOMPARE(list.at(3), nullptr);
        QCOMPARE(list.at(-1), nullptr);

        QVERIFY(list.Remove(&b));
        QVERIFY(!list.Remove(&b));
        QCOMPARE(removed.count(), 1);
        QCOMPARE(removed.at(0).at(1).toInt(), 1);
        QCOMPARE(list.Clear(), (QList<QObject *>{&a, &c}));
        QVERIFY(list.IsEmpty());
        QCOMPARE(list.Clear(), QList<QObject *>());
        QCOMPARE(removed.count(), 2);
        QCOMPARE(count.count(), 5);
    }
};

TARNWELL_TEST_MAIN(ObservableCollectionTest)
#include "ObservableCollectionTest.moc"
