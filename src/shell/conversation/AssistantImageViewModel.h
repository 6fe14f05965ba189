#pragma once

#include "assistant/AssistantImage.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstdint>

namespace Tarnwell::Desktop::ViewModels {

// One image attached to a question: what is sent and the bytes its thumbnail shows.
// Never changes once made.
class AssistantImageViewModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString mediaType READ MediaType CONSTANT)
    Q_PROPERTY(QByteArray bytes READ Bytes CONSTANT)
    Q_PROPERTY(QString sizeText READ SizeText CONSTANT)

public:
    AssistantImageViewModel(Assistant::AssistantImage image, QByteArray bytes, QObject *parent = nullptr);

    const Assistant::AssistantImage &Image() const noexcept { return m_image; }
    const QString &MediaType() const noexcept { return m_image.MediaType; }
    const QByteArray &Bytes() const noexcept { return m_bytes; }
    // "1.5 MB" from a million bytes up (one decimal at most, in the user's number format),
    // else whole kilobytes rounded down, "999 KB".
    QString SizeText() const { return SizeTextOf(m_bytes.size()); }
    static QString SizeTextOf(std::int64_t bytes);

private:
    const Assistant::AssistantImage m_image;
    const QByteArray m_bytes;
};

}
