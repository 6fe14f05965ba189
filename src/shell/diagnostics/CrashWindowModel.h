#pragma once

#include "shell/viewmodels/ViewModelBase.h"

#include <QCoro/QCoroTask>
#include <QString>

class QWindow;

namespace Tarnwell::Desktop::Diagnostics {

// What the crash window shows and does: its texts are fixed at construction, its status
// line changes when the details were copied.
class CrashWindowModel : public Tarnwell::Desktop::ViewModels::ViewModelBase
{
    Q_OBJECT
    Q_PROPERTY(QString title READ Title CONSTANT)
    Q_PROPERTY(QString heading READ Heading CONSTANT)
    Q_PROPERTY(QString note READ Note CONSTANT)
    Q_PROPERTY(QString details READ Details CONSTANT)
    Q_PROPERTY(QString emailToolTip READ EmailToolTip CONSTANT)
    Q_PROPERTY(QString mailSubject READ MailSubject CONSTANT)
    Q_PROPERTY(QString statusText READ StatusText NOTIFY statusTextChanged)

public:
    // For design tools: no texts, and the mail subject "Tarnwell crash".
    explicit CrashWindowModel(QObject *parent = nullptr);
    // lastTime: the report is of the previous run, which had to close.
    CrashWindowModel(const QString &title, const QString &report, bool lastTime, QObject *parent = nullptr);

    QString Title() const { return m_title; }
    QString Heading() const { return m_heading; }
    QString Note() const { return m_note; }
    QString Details() const { return m_details; }
    QString EmailToolTip() const { return m_emailToolTip; }
    QString MailSubject() const { return m_mailSubject; }
    QString StatusText() const { return m_statusText; }

    // Puts the details on the clipboard as plain text, then the status reads "Copied.";
    // without a clipboard nothing happens.
    Q_INVOKABLE void copyDetails();
    // Opens a mail to support with the subject through the desktop; the answer is ignored.
    Q_INVOKABLE void emailSupport();
    // LogsFolder::OpenAsync with the window.
    Q_INVOKABLE void openLogsFolder(QWindow *window);

signals:
    void statusTextChanged();

private:
    QString m_title;
    QString m_heading;
    QString m_note;
    QString m_details;
    QString m_emailToolTip;
    QString m_mailSubject;
    QString m_statusText;
};

}
