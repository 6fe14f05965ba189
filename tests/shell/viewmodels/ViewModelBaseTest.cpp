#include "shell/viewmodels/ViewModelBase.h"

#include "support/TestMain.h"

#include <QSignalSpy>

namespace {

class SampleViewModel : public Tarnwell::Desktop::ViewModels::ViewModelBase
{
    Q_OBJECT
    Q_PROPERTY(QString name READ Name WRITE SetName NOTIFY nameChanged)

public:
    QString Name() const { return m_name; }
    void SetName(const QString &name) { SetProperty(m_name, name, &SampleViewModel::nameChanged); }
    bool SetNameResult(QString name) { return SetProperty(m_name, std::move(name), &SampleViewModel::nameChanged); }

signals:
    void nameChanged();

private:
    QString m_name;
};

}

class ViewModelBaseTest : public QObject
{
    Q_OBJECT

private slots:
    void notifiesOnlyRealChanges()
    {
        SampleViewModel model;
        QSignalSpy changed(&model, &SampleViewModel::nameChanged);
        QVERIFY(model.SetNameResult(QStringLiteral("a")));
        QVERIFY(!model.SetNameResult(QStringLiteral("a")));
        QVERIFY(model.setProperty("name", QStringLiteral("b")));
        QCOMPARE(model.property("name").toString(), QStringLiteral("b"));
        QCOMPARE(changed.count(), 2);
    }
};

TARNWELL_TEST_MAIN(ViewModelBaseTest)
#include "ViewModelBaseTest.moc"
