#include "assistant/AssistantImages.h"

#include "assistant/AssistantException.h"
#include "core/Errors.h"

#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QLocale>

#include <algorithm>
#include <limits>

namespace Tarnwell::Assistant {

namespace {

bool IsBase64Space(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

bool IsBase64Letter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9')
        || u == u'+' || u == u'/';
}

// Millions of bytes with at most one decimal, in the user's number format.
QString Megabytes(std::int64_t bytes)
{
    const std::int64_t tenths = (bytes + 50'000) / 100'000;
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    const double value = double(tenths) / 10.0;
    return locale.toString(value, 'f', tenths % 10 == 0 ? 0 : 1);
}

}

void AssistantImages::Check(const AssistantList<AssistantImage> &images)
{
    if (images)
        Check(*images);
}

void AssistantImages::Check(const QList<AssistantImage> &images)
{
    if (images.size() > MaxImages)
        throw AssistantException(QStringLiteral("A question can carry up to %1 images; this one has %2.")
                                     .arg(MaxImages)
                                     .arg(images.size()));
    for (const AssistantImage &image : images) {
        const bool known = std::any_of(MediaTypes.begin(), MediaTypes.end(), [&](QStringView type) {
            return image.MediaType.compare(type, Qt::CaseInsensitive) == 0;
        });
        if (!known)
            throw AssistantException(QStringLiteral("An image must be a PNG, JPEG, GIF or WebP, not ")
                                     + image.MediaType + u'.');
        if (image.Data.trimmed().isEmpty() || !IsBase64(image.Data))
            throw AssistantException(QStringLiteral("An image's data is not base64."));
        CheckSize(BytesOf(image.Data));
    }
}

std::int32_t AssistantImages::BytesOf(QStringView base64)
{
    // 64-bit, so a text too long for 32 bits cannot wrap round to a small size.
    const std::int64_t n = base64.size();
    std::int64_t bytes = n * 3 / 4;
    if (n >= 2 && base64.endsWith(u"=="))
        bytes -= 2;
    else if (base64.endsWith(u'='))
        bytes -= 1;
    return std::int32_t(std::min<std::int64_t>(bytes, std::numeric_limits<std::int32_t>::max()));
}

void AssistantImages::CheckSize(std::int64_t bytes)
{
    if (bytes > MaxBytes)
        throw AssistantException(QStringLiteral("An image can be up to %1 MB; this one is %2 MB.")
                                     .arg(MaxBytes / 1'000'000)
                                     .arg(Megabytes(bytes)));
}

QByteArray AssistantImages::ReadFile(const QString &path)
{
    if (!QFileInfo::exists(path))
        throw Core::FileNotFoundException(QStringLiteral("Could not find file '%1'.").arg(path));
    QFile file(path);
    if (QFileInfo(path).isDir() || !file.open(QIODevice::ReadOnly))
        throw Core::IOException(QStringLiteral("Could not read %1: %2")
                                    .arg(path, QFileInfo(path).isDir() ? QStringLiteral("it is a folder.")
                                                                       : file.errorString()));
    return Read(file);
}

QByteArray AssistantImages::Read(QIODevice &device)
{
    QByteArray bytes;
    if (!device.isSequential()) {
        const std::int64_t size = device.size() - device.pos();
        CheckSize(size);
        bytes.reserve(qsizetype(size));
    }
    // Never more than one byte past the limit, also when the size could not be known
    // beforehand or the file grew meanwhile.
    char buffer[64 * 1024];
    while (bytes.size() <= MaxBytes) {
        const std::int64_t wanted = std::min<std::int64_t>(sizeof buffer, MaxBytes + 1 - bytes.size());
        const std::int64_t got = device.read(buffer, wanted);
        if (got < 0)
            throw Core::IOException(device.errorString());
        if (got == 0)
            break;
        bytes.append(buffer, qsizetype(got));
    }
    CheckSize(bytes.size());
    return bytes;
}

bool AssistantImages::IsBase64(QStringView text)
{
    // White space may sit anywhere; then whole groups of four, with at most two "=" and
    // only at the very end.
    qsizetype letters = 0;
    qsizetype padding = 0;
    for (QChar c : text) {
        if (IsBase64Space(c))
            continue;
        if (c == u'=') {
            ++padding;
            continue;
        }
        if (padding > 0 || !IsBase64Letter(c))
            return false;
        ++letters;
    }
    const qsizetype total = letters + padding;
    return total > 0 && total % 4 == 0 && padding <= 2;
}

}
