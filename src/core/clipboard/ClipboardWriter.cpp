#include "core/clipboard/ClipboardWriter.h"

#if defined(Q_OS_WIN)
#include "core/clipboard/WindowsClipboard.h"
#else
#include "core/Errors.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QThread>
#endif

namespace Tarnwell::Core::Clipboard {

namespace {

#if !defined(Q_OS_WIN)
// Clipboard managers on Linux desktops (Klipper, CopyQ and others) skip content that
// carries this entry, so the text stays out of their history.
constexpr const char *PasswordManagerHint = "x-kde-passwordManagerHint";
constexpr const char *PasswordManagerHintSecret = "secret";

void setWithToolkit(const QString &text)
{
    auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    QClipboard *clipboard = application ? QGuiApplication::clipboard() : nullptr;
    if (!clipboard)
        throw InvalidOperationException(QStringLiteral("The clipboard is not available."));
    if (QThread::currentThread() != application->thread())
        throw InvalidOperationException(QStringLiteral("The clipboard can only be used from the user interface thread."));
    auto *content = new QMimeData;
    content->setText(text);
    content->setData(QString::fromLatin1(PasswordManagerHint), QByteArray(PasswordManagerHintSecret));
    // The clipboard owns the content from here on.
    clipboard->setMimeData(content, QClipboard::Clipboard);
}
#endif

}

bool ClipboardWriter::SetText(const QString &text)
{
#if defined(Q_OS_WIN)
    WindowsClipboard::SetText(text);
#else
    setWithToolkit(text);
#endif
    return true;
}

}
