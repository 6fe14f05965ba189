#pragma once

#include "shell/viewmodels/ViewModelBase.h"

#include <QAbstractItemModel>
#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace Tarnwell::Desktop::ViewModels {

// What the assistant panel shows and drives: the conversation behind it. The
// conversation view model derives from this; the panel and its dock know it only
// through these members, so the panel works with any conversation that offers them.
//
// Each property's NOTIFY signal is emitted by the derived class when the value really
// changes (SetProperty of ViewModelBase does that). Everything runs on the UI thread.
class AssistantConversation : public Tarnwell::Desktop::ViewModels::ViewModelBase
{
    Q_OBJECT
    // Which provider and model the assistant uses; empty while it is not set up.
    Q_PROPERTY(QString using READ Using NOTIFY usingChanged)
    // Settings and a key for their provider are saved.
    Q_PROPERTY(bool isSetUp READ IsSetUp NOTIFY isSetUpChanged)
    Q_PROPERTY(bool isEmpty READ IsEmpty NOTIFY isEmptyChanged)
    // The conversation as shown, one row per message; the panel scrolls to its end on
    // every insertion, removal, move or reset. Never replaced.
    Q_PROPERTY(QAbstractItemModel *messages READ Messages CONSTANT)
    // The panel's error line; empty when there is none.
    Q_PROPERTY(QString error READ ErrorText NOTIFY errorChanged)
    // The images waiting for the next question, one row per image. Never replaced.
    Q_PROPERTY(QAbstractItemModel *attached READ Attached CONSTANT)
    Q_PROPERTY(bool hasAttached READ HasAttached NOTIFY hasAttachedChanged)
    // The question box.
    Q_PROPERTY(QString input READ Input WRITE SetInput NOTIFY inputChanged)
    // A question is being asked.
    Q_PROPERTY(bool isBusy READ IsBusy NOTIFY isBusyChanged)
    // Whether the send, stop and clear commands can run now.
    Q_PROPERTY(bool canSend READ CanSend NOTIFY canSendChanged)
    Q_PROPERTY(bool canAskCancel READ CanAskCancel NOTIFY canAskCancelChanged)
    Q_PROPERTY(bool canClear READ CanClear NOTIFY canClearChanged)

public:
    // Copies a text for the user (the clipboard writer); the result is not used.
    using CopyFunction = std::function<bool(const QString &)>;

    using ViewModels::ViewModelBase::ViewModelBase;

    virtual QString Using() const = 0;
    virtual bool IsSetUp() const = 0;
    virtual bool IsEmpty() const = 0;
    virtual QAbstractItemModel *Messages() const = 0;
    virtual std::optional<QString> Error() const = 0;
    virtual void SetError(std::optional<QString> error) = 0;
    virtual QAbstractItemModel *Attached() const = 0;
    virtual bool HasAttached() const = 0;
    virtual QString Input() const = 0;
    virtual void SetInput(const QString &input) = 0;
    virtual bool IsBusy() const = 0;
    virtual bool CanSend() const = 0;
    virtual bool CanAskCancel() const = 0;
    virtual bool CanClear() const = 0;

    // The send command: asks the question, or answers a pending action. Callers check
    // CanSend first.
    virtual void Send() = 0;
    // Stops the running question.
    virtual void AskCancel() = 0;
    virtual void Clear() = 0;
    // Re-reads whether the assistant is set up and what it uses.
    virtual void Refresh() = 0;

    // The copy buttons of a message and of a code block or script, and the remove button
    // of an attached image. A conversation without messages or images ignores them.
    virtual void Copy(QObject *message) { Q_UNUSED(message) }
    virtual void CopyText(const QString &text) { Q_UNUSED(text) }
    virtual void RemoveImage(QObject *image) { Q_UNUSED(image) }

    // The commands under the names the views call.
    Q_INVOKABLE void sendCommand() { Send(); }
    Q_INVOKABLE void askCancelCommand() { AskCancel(); }
    Q_INVOKABLE void clearCommand() { Clear(); }
    Q_INVOKABLE void copyCommand(QObject *message) { Copy(message); }
    Q_INVOKABLE void copyTextCommand(const QString &text) { CopyText(text); }
    Q_INVOKABLE void removeImageCommand(QObject *image) { RemoveImage(image); }

    // Attaches an image to the next question with the media type the panel decided.
    // False when the image rules refuse it; the rule's sentence is then the error line.
    virtual bool AddImage(const QString &mediaType, const QByteArray &bytes) = 0;
    // Asked before a file is read: false, with the size rule's sentence as the error
    // line, when an image of this many bytes would be refused, so a huge file is never
    // loaded.
    virtual bool CheckImageSize(qint64 bytes) = 0;

    // The copy function, or an empty one; the panel gives the clipboard writer to a
    // conversation that has none.
    virtual CopyFunction CopyHook() const = 0;
    virtual void SetCopyHook(CopyFunction copy) = 0;

    QString ErrorText() const { return Error().value_or(QString()); }

signals:
    void usingChanged();
    void isSetUpChanged();
    void isEmptyChanged();
    void errorChanged();
    void hasAttachedChanged();
    void inputChanged();
    void isBusyChanged();
    void canSendChanged();
    void canAskCancelChanged();
    void canClearChanged();
};

}
