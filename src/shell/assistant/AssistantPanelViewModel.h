#pragma once

#include "shell/viewmodels/ViewModelBase.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

class QImage;
class QMimeData;
class QWindow;

namespace Tarnwell::Desktop::ViewModels {

class AssistantConversation;

// The logic of the assistant panel: the input paths the desktop adds to the
// conversation (Ctrl+Enter to send, pasting and dropping screenshots and image files,
// the image picker's files, the settings dialog) and following the conversation it
// shows. It keeps no state of its own besides the conversation it is given.
//
// Every handler acts only while the assistant given is a conversation
// (AssistantConversation); otherwise it does nothing.
class AssistantPanelViewModel : public Tarnwell::Desktop::ViewModels::ViewModelBase
{
    Q_OBJECT
    // What the panel was given to show (its data context).
    Q_PROPERTY(QObject *assistant READ Assistant WRITE SetAssistant NOTIFY assistantChanged)
    // The same when it is a conversation, else null; what the view binds to.
    Q_PROPERTY(Tarnwell::Desktop::ViewModels::AssistantConversation *conversation READ Conversation NOTIFY assistantChanged)
    Q_MOC_INCLUDE("shell/assistant/AssistantConversation.h")

public:
    // Opens the assistant settings dialog for the conversation, modal over the owner,
    // and completes once it has closed. The program sets it once at start-up.
    using SettingsDialogFunction = std::function<QCoro::Task<void>(AssistantConversation &, QWindow *owner)>;

    explicit AssistantPanelViewModel(QObject *parent = nullptr);
    ~AssistantPanelViewModel() override;

    static void SetSettingsDialog(SettingsDialogFunction dialog);

    QObject *Assistant() const { return m_assistant; }
    void SetAssistant(QObject *assistant);
    AssistantConversation *Conversation() const;
    QObject *ConversationObject() const;

    // The image media type a file name's extension stands for, in any letter case:
    // ".png", ".jpg"/".jpeg", ".gif", ".webp"; nothing for any other extension or none.
    static std::optional<QString> MediaTypeOf(const QString &fileName);
    // The bitmap encoded as PNG; empty for a null image.
    static QByteArray PngOf(const QImage &image);

    // Attaches one image file under the media type of its name: a name without an image
    // extension sets the error line to "<name> is not a PNG, JPEG, GIF or WebP.", a file
    // that cannot be read to "Could not read <name>: <reason>"; otherwise the
    // conversation's image rules decide. True when the image was attached.
    static bool AttachFile(AssistantConversation &conversation, const QString &path);
    // Attaches the files in order, stopping at the first that is not attached.
    static bool AttachFiles(AssistantConversation &conversation, const QStringList &paths);

    // The clipboard's content on paste: a bitmap is attached as a PNG image; else the
    // image files among its files are attached in order. True when there was something
    // to attach (whether or not the rules took it), so the key is not pasted as text.
    bool TryAttach(const QMimeData *clipboard);

    // A key pressed in the question box before the box sees it; true when the panel
    // handled it. Ctrl+V or Meta+V attaches from the application clipboard
    // (TryAttach); Ctrl+Enter or Meta+Enter sends when the conversation can send, and
    // is handled either way so it never breaks the line.
    bool QuestionKey(int key, int modifiers);

    // Whether a drag over the panel is offered a copy: it carries files or a bitmap.
    static bool OffersCopy(const QList<QUrl> &urls, const QStringList &formats);
    // The format to read a dragged bitmap from ("image/png" first), or empty.
    static QString ImageFormatOf(const QStringList &formats);
    // A drop: its files (folders passed over) in order until one is not attached; when
    // it holds no files, the bitmap encoded in imageData (any format the image readers
    // know) is attached as a PNG image.
    void Drop(const QList<QUrl> &urls, const QByteArray &imageData);
    // The files the image picker returned, in order until one is not attached.
    void AttachPicked(const QList<QUrl> &urls);

    // The Ask button: the conversation's send command, when it can run.
    void Send();
    // The settings and set-up buttons: the settings dialog modal over the panel's
    // window; once it has closed, however, the conversation refreshes and
    // settingsClosed() asks the view to focus the question box. Nothing without a
    // conversation or a window.
    void OpenSettings(QWindow *window);
    QCoro::Task<void> OpenSettingsAsync(QWindow *window);

    // The handlers under the names the view calls.
    Q_INVOKABLE bool questionKey(int key, int modifiers) { return QuestionKey(key, modifiers); }
    Q_INVOKABLE static bool offersCopy(const QList<QUrl> &urls, const QStringList &formats)
    {
        return OffersCopy(urls, formats);
    }
    Q_INVOKABLE static QString imageFormatOf(const QStringList &formats) { return ImageFormatOf(formats); }
    Q_INVOKABLE void drop(const QList<QUrl> &urls, const QByteArray &imageData) { Drop(urls, imageData); }
    Q_INVOKABLE void attachPicked(const QList<QUrl> &urls) { AttachPicked(urls); }
    Q_INVOKABLE void send() { Send(); }
    Q_INVOKABLE void openSettings(QWindow *window) { OpenSettings(window); }

signals:
    void assistantChanged();
    // The conversation's messages were added, removed, moved or reset.
    void messagesChanged();
    void settingsClosed();

private:
    void Follow(AssistantConversation *conversation);
    static QStringList LocalFiles(const QList<QUrl> &urls, bool &hadFileList);

    QPointer<QObject> m_assistant;
    QList<QMetaObject::Connection> m_following;
};

}
