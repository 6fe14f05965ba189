#include "shell/about/AboutViewModel.h"

#include "TarnwellConfig.h"
#include "core/TarnwellLinks.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QVersionNumber>

namespace Tarnwell::Desktop::About {

AboutViewModel::AboutViewModel(QString applicationName, QString note, QObject *parent)
    : AboutViewModel(std::move(applicationName), std::move(note), QCoreApplication::applicationVersion(),
                     [](const QUrl &link) { return QDesktopServices::openUrl(link); }, parent)
{
}

AboutViewModel::AboutViewModel(QString applicationName, QString note, const QString &version, Opener open,
                               QObject *parent)
    : QObject(parent)
    , m_applicationName(std::move(applicationName))
    , m_note(std::move(note))
    , m_version(ThreePartVersion(version))
    , m_open(std::move(open))
{
}

QString AboutViewModel::Title() const
{
    return QStringLiteral("About ") + m_applicationName;
}

QString AboutViewModel::VersionText() const
{
    return QStringLiteral("Version ") + (m_version.isEmpty() ? QStringLiteral("unknown") : m_version);
}

QString AboutViewModel::WebsiteText() const
{
    return WebsiteLink().host();
}

QUrl AboutViewModel::WebsiteLink() const
{
    return QUrl(QString::fromUtf8(Config::WebsiteUrl));
}

QString AboutViewModel::SupportText() const
{
    return QString::fromUtf8(Config::SupportMail);
}

QUrl AboutViewModel::SupportLink() const
{
    return QUrl(Core::TarnwellLinks::SupportMail(m_applicationName + QLatin1Char(' ') + m_version));
}

QString AboutViewModel::ThreePartVersion(const QString &version)
{
    const QVersionNumber number = QVersionNumber::fromString(version.trimmed());
    if (number.isNull())
        return {};
    return QStringLiteral("%1.%2.%3").arg(number.majorVersion()).arg(number.minorVersion()).arg(number.microVersion());
}

void AboutViewModel::openWebsite() const
{
    if (m_open)
        m_open(WebsiteLink());
}

void AboutViewModel::openSupport() const
{
    if (m_open)
        m_open(SupportLink());
}

}
