#include "shell/conversation/AssistantImageViewModel.h"

#include <QLocale>

#include <utility>

namespace Tarnwell::Desktop::ViewModels {

AssistantImageViewModel::AssistantImageViewModel(Assistant::AssistantImage image, QByteArray bytes, QObject *parent)
    : QObject(parent)
    , m_image(std::move(image))
    , m_bytes(std::move(bytes))
{
}

QString AssistantImageViewModel::SizeTextOf(std::int64_t bytes)
{
    if (bytes < 1'000'000)
        return QString::number(bytes / 1'000) + QStringLiteral(" KB");
    // Tenths of a megabyte, halves rounded up, counted in whole numbers so that no
    // binary fraction tips a half the wrong way.
    const std::int64_t tenths = (bytes + 50'000) / 100'000;
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    const int decimals = tenths % 10 == 0 ? 0 : 1;
    return locale.toString(static_cast<double>(tenths) / 10.0, 'f', decimals) + QStringLiteral(" MB");
}

}
