#include "shell/assistant/AssistantPanelViewModel.h"

#include "core/clipboard/ClipboardWriter.h"
#include "shell/assistant/AssistantConversation.h"
#include "shell/tasks/DetachedTask.h"

#include <QBuffer>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QWindow>

#include <exception>
#include <utility>

namespace Tarnwell::Desktop::ViewModels {

namespace {

AssistantPanelViewModel::SettingsDialogFunction &SettingsDialog()
{
    static AssistantPanelViewModel::SettingsDialogFunction dialog;
    return dialog;
}

QString FileNameOf(const QString &path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

bool HasControlOrMeta(int modifiers)
{
    return (modifiers & (Qt::ControlModifier | Qt::MetaModifier)) != 0;
}

}

AssistantPanelViewModel::AssistantPanelViewModel(QObject *parent)
    : ViewModelBase(parent)
{
}

AssistantPanelViewModel::~AssistantPanelViewModel()
{
    Follow(nullptr);
}

void AssistantPanelViewModel::SetSettingsDialog(SettingsDialogFunction dialog)
{
    SettingsDialog() = std::move(dialog);
}

void AssistantPanelViewModel::SetAssistant(QObject *assistant)
{
    if (m_assistant == assistant)
        return;
    m_assistant = assistant;
    AssistantConversation *conversation = Conversation();
    Follow(conversation);
    // What the assistant copies stays out of clipboard history.
    if (conversation && !conversation->CopyHook())
        conversation->SetCopyHook(&Core::Clipboard::ClipboardWriter::SetText);
    emit assistantChanged();
}

AssistantConversation *AssistantPanelViewModel::Conversation() const
{
    return qobject_cast<AssistantConversation *>(m_assistant.data());
}

QObject *AssistantPanelViewModel::ConversationObject() const
{
    return Conversation();
}

void AssistantPanelViewModel::Follow(AssistantConversation *conversation)
{
    for (const QMetaObject::Connection &connection : std::as_const(m_following))
        disconnect(connection);
    m_following.clear();
    if (!conversation)
        return;
    m_following.append(connect(conversation, &QObject::destroyed, this, [this] {
        Follow(nullptr);
        emit assistantChanged();
    }));
    QAbstractItemModel *messages = conversation->Messages();
    if (!messages)
        return;
    const auto changed = [this] { emit messagesChanged(); };
    m_following.append(connect(messages, &QAbstractItemModel::rowsInserted, this, changed));
    m_following.append(connect(messages, &QAbstractItemModel::rowsRemoved, this, changed));
    m_following.append(connect(messages, &QAbstractItemModel::rowsMoved, this, changed));
    m_following.append(connect(messages, &QAbstractItemModel::modelReset, this, changed));
    m_following.append(connect(messages, &QAbstractItemModel::layoutChanged, this, changed));
}

std::optional<QString> AssistantPanelViewModel::MediaTypeOf(const QString &fileName)
{
    const QString name = FileNameOf(fileName);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return std::nullopt;
    const QString extension = name.mid(dot).toLower();
    if (extension == u".png")
        return QStringLiteral("image/png");
    if (extension == u".jpg" || extension == u".jpeg")
        return QStringLiteral("image/jpeg");
    if (extension == u".gif")
        return QStringLiteral("image/gif");
    if (extension == u".webp")
        return QStringLiteral("image/webp");
    return std::nullopt;
}

QByteArray AssistantPanelViewModel::PngOf(const QImage &image)
{
    QByteArray bytes;
    if (image.isNull())
        return bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return {};
    return bytes;
}

bool AssistantPanelViewModel::AttachFile(AssistantConversation &conversation, const QString &path)
{
    const QString name = FileNameOf(path);
    const std::optional<QString> mediaType = MediaTypeOf(name);
    if (!mediaType) {
        conversation.SetError(name + QStringLiteral(" is not a PNG, JPEG, GIF or WebP."));
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        conversation.SetError(QStringLiteral("Could not read %1: %2").arg(name, file.errorString()));
        return false;
    }
    // A picture far over the limit is refused before it is loaded.
    if (!conversation.CheckImageSize(file.size()))
        return false;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        conversation.SetError(QStringLiteral("Could not read %1: %2").arg(name, file.errorString()));
        return false;
    }
    file.close();
    return conversation.AddImage(*mediaType, bytes);
}

bool AssistantPanelViewModel::AttachFiles(AssistantConversation &conversation, const QStringList &paths)
{
    for (const QString &path : paths) {
        if (!AttachFile(conversation, path))
            return false;
    }
    return true;
}

bool AssistantPanelViewModel::TryAttach(const QMimeData *clipboard)
{
    AssistantConversation *conversation = Conversation();
    if (!conversation || !clipboard)
        return false;
    if (clipboard->hasImage()) {
        const QImage image = qvariant_cast<QImage>(clipboard->imageData());
        const QByteArray png = PngOf(image);
        if (!png.isEmpty()) {
            conversation->AddImage(QStringLiteral("image/png"), png);
            return true;
        }
    }
    if (!clipboard->hasUrls())
        return false;
    bool hadFileList = false;
    QStringList images;
    for (const QString &path : LocalFiles(clipboard->urls(), hadFileList)) {
        if (MediaTypeOf(path))
            images.append(path);
    }
    if (images.isEmpty())
        return false;
    AttachFiles(*conversation, images);
    return true;
}

bool AssistantPanelViewModel::QuestionKey(int key, int modifiers)
{
    if (!HasControlOrMeta(modifiers))
        return false;
    if (key == Qt::Key_V) {
        const QClipboard *clipboard = QGuiApplication::clipboard();
        return clipboard && TryAttach(clipboard->mimeData());
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        Send();
        return true;
    }
    return false;
}

bool AssistantPanelViewModel::OffersCopy(const QList<QUrl> &urls, const QStringList &formats)
{
    for (const QUrl &url : urls) {
        if (url.isLocalFile())
            return true;
    }
    return !ImageFormatOf(formats).isEmpty();
}

QString AssistantPanelViewModel::ImageFormatOf(const QStringList &formats)
{
    if (formats.contains(QStringLiteral("image/png")))
        return QStringLiteral("image/png");
    for (const QString &format : formats) {
        if (format.startsWith(QStringLiteral("image/")))
            return format;
    }
    if (formats.contains(QStringLiteral("application/x-qt-image")))
        return QStringLiteral("application/x-qt-image");
    return {};
}

void AssistantPanelViewModel::Drop(const QList<QUrl> &urls, const QByteArray &imageData)
{
    AssistantConversation *conversation = Conversation();
    if (!conversation)
        return;
    bool hadFileList = false;
    const QStringList files = LocalFiles(urls, hadFileList);
    if (hadFileList) {
        AttachFiles(*conversation, files);
        return;
    }
    if (imageData.isEmpty())
        return;
    const QByteArray png = PngOf(QImage::fromData(imageData));
    if (!png.isEmpty())
        conversation->AddImage(QStringLiteral("image/png"), png);
}

void AssistantPanelViewModel::AttachPicked(const QList<QUrl> &urls)
{
    AssistantConversation *conversation = Conversation();
    if (!conversation)
        return;
    bool hadFileList = false;
    AttachFiles(*conversation, LocalFiles(urls, hadFileList));
}

void AssistantPanelViewModel::Send()
{
    AssistantConversation *conversation = Conversation();
    if (conversation && conversation->CanSend())
        conversation->Send();
}

void AssistantPanelViewModel::OpenSettings(QWindow *window)
{
    if (!Conversation() || !window)
        return;
    // An exception escaping the dialog reaches the crash handler, as from any handler.
    Tasks::DetachedTask::Start(OpenSettingsAsync(window));
}

QCoro::Task<void> AssistantPanelViewModel::OpenSettingsAsync(QWindow *window)
{
    QPointer<AssistantConversation> conversation = Conversation();
    if (!conversation || !window)
        co_return;
    QPointer<AssistantPanelViewModel> self(this);
    std::exception_ptr failure;
    if (const SettingsDialogFunction dialog = SettingsDialog()) {
        try {
            co_await dialog(*conversation, window);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    // However the dialog closed, the panel shows what is saved now.
    if (conversation)
        conversation->Refresh();
    if (self)
        emit self->settingsClosed();
    if (failure)
        std::rethrow_exception(failure);
}

QStringList AssistantPanelViewModel::LocalFiles(const QList<QUrl> &urls, bool &hadFileList)
{
    QStringList files;
    hadFileList = false;
    for (const QUrl &url : urls) {
        if (!url.isLocalFile())
            continue;
        hadFileList = true;
        const QString path = url.toLocalFile();
        if (QFileInfo(path).isDir())
            continue;
        files.append(path);
    }
    return files;
}

}
