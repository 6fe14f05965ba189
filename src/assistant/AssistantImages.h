#pragma once

#include "assistant/AssistantImage.h"
#include "assistant/AssistantList.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>

class QIODevice;

namespace Tarnwell::Assistant {

// The rules for pictures attached to a question.
class AssistantImages
{
public:
    static constexpr std::array<QStringView, 4> MediaTypes{
        u"image/png", u"image/jpeg", u"image/gif", u"image/webp"};
    static constexpr int MaxImages = 4;
    static constexpr std::int64_t MaxBytes = 4'000'000;

    // Throws AssistantException at the first rule an image breaks; an absent or empty
    // list passes.
    static void Check(const AssistantList<AssistantImage> &images);
    static void Check(const QList<AssistantImage> &images);

    // The number of bytes a base64 text decodes to, from its length alone (capped at the
    // largest 32-bit number).
    static std::int32_t BytesOf(QStringView base64);

    // Throws the size sentence when a picture of this many bytes is over the limit.
    static void CheckSize(std::int64_t bytes);

    // Reads a picture to attach. Its size is checked before it is read, so a huge file
    // is refused without being loaded; I/O failures throw the core I/O errors.
    static QByteArray ReadFile(const QString &path);
    static QByteArray Read(QIODevice &device);

private:
    static bool IsBase64(QStringView text);
};

}
