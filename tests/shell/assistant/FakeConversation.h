#pragma once

#include "shell/assistant/AssistantConversation.h"
#include "shell/conversation/AssistantImageViewModel.h"
#include "shell/conversation/AssistantMessageViewModel.h"
#include "shell/conversation/ObservableCollection.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace Tarnwell::Testing {

// A conversation for the panel's tests: it keeps what the panel hands it and applies
// image limits like the real one (at most 4 images of at most 4,000,000 bytes each,
// four media types).
class FakeConversation : public Tarnwell::Desktop::ViewModels::AssistantConversation
{
public:
    struct Image
    {
        QString mediaType;
        QByteArray bytes;
    };

    static constexpr int MaxImages = 4;
    static constexpr qint64 MaxBytes = 4'000'000;

    FakeConversation() = default;

    QString Using() const override { return m_using; }
    bool IsSetUp() const override { return m_setUp; }
    bool IsEmpty() const override { return m_messages->IsEmpty(); }
    QAbstractItemModel *Messages() const override { return m_messages; }
    std::optional<QString> Error() const override { return m_error; }
    void SetError(std::optional<QString> error) override
    {
        if (m_error == error)
            return;
        m_error = std::move(error);
        emit errorChanged();
    }
    QAbstractItemModel *Attached() const override { return m_attached; }
    bool HasAttached() const override { return !images.isEmpty(); }
    QString Input() const override { return m_input; }
    void SetInput(const QString &input) override
    {
        if (SetProperty(m_input, input, &FakeConversation::inputChanged))
            emit canSendChanged();
    }
    bool IsBusy() const override { return m_busy; }
    bool CanSend() const override { return !m_busy && (!m_input.trimmed().isEmpty() || !images.isEmpty()); }
    bool CanAskCancel() const override { return m_busy; }
    bool CanClear() const override { return !m_busy && !m_messages->IsEmpty(); }

    void Send() override
    {
        ++sent;
        sentTexts.append(m_input);
        AddMessage(m_input);
        SetInput(QString());
    }
    void AskCancel() override { ++cancelled; }
    void Clear() override
    {
        for (QObject *message : m_messages->Clear())
            message->deleteLater();
        emit isEmptyChanged();
        emit canClearChanged();
    }
    void Refresh() override
    {
        ++refreshed;
        SetProperty(m_setUp, setUpOnRefresh, &FakeConversation::isSetUpChanged);
        SetProperty(m_using, usingOnRefresh, &FakeConversation::usingChanged);
    }

    bool AddImage(const QString &mediaType, const QByteArray &bytes) override
    {
        ++addCalls;
        if (images.size() + 1 > MaxImages) {
            SetError(QStringLiteral("A question can carry up to 4 images; this one has %1.").arg(images.size() + 1));
            return false;
        }
        if (!SizeFits(bytes.size()))
            return false;
        images.append({mediaType, bytes});
        m_attached->Append(new Desktop::ViewModels::AssistantImageViewModel(
            Assistant::AssistantImage{mediaType, QString::fromLatin1(bytes.toBase64())}, bytes, this));
        SetError(std::nullopt);
        emit hasAttachedChanged();
        emit canSendChanged();
        return true;
    }
    bool CheckImageSize(qint64 bytes) override
    {
        checkedSizes.append(bytes);
        return SizeFits(bytes);
    }
    bool SizeFits(qint64 bytes)
    {
        if (bytes <= MaxBytes)
            return true;
        SetError(QStringLiteral("An image can be up to 4 MB; this one is %1 MB.").arg(double(bytes) / 1e6, 0, 'f', 1));
        return false;
    }

    CopyFunction CopyHook() const override { return m_copy; }
    void SetCopyHook(CopyFunction copy) override { m_copy = std::move(copy); }

    // Test controls.
    void SetUp(bool setUp, const QString &usingText = QString())
    {
        setUpOnRefresh = setUp;
        usingOnRefresh = usingText;
        SetProperty(m_setUp, setUp, &FakeConversation::isSetUpChanged);
        SetProperty(m_using, usingText, &FakeConversation::usingChanged);
    }
    void SetBusy(bool busy)
    {
        if (SetProperty(m_busy, busy, &FakeConversation::isBusyChanged)) {
            emit canSendChanged();
            emit canAskCancelChanged();
            emit canClearChanged();
        }
    }
    void AddMessage(const QString &text)
    {
        const bool wasEmpty = IsEmpty();
        m_messages->Append(new Desktop::ViewModels::AssistantMessageViewModel(true, text, {}, this));
        if (wasEmpty) {
            emit isEmptyChanged();
            emit canClearChanged();
        }
    }
    Desktop::ViewModels::ObservableCollection &MessageModel() { return *m_messages; }

    QList<Image> images;
    QList<qint64> checkedSizes;
    QStringList sentTexts;
    int sent = 0;
    int cancelled = 0;
    int refreshed = 0;
    int addCalls = 0;
    bool setUpOnRefresh = true;
    QString usingOnRefresh;

private:
    Desktop::ViewModels::ObservableCollection *m_messages = new Desktop::ViewModels::ObservableCollection(this);
    Desktop::ViewModels::ObservableCollection *m_attached = new Desktop::ViewModels::ObservableCollection(this);
    QString m_using;
    bool m_setUp = false;
    std::optional<QString> m_error;
    QString m_input;
    bool m_busy = false;
    CopyFunction m_copy;
};

}
