#include "core/TarnwellLinks.h"

#include "TarnwellConfig.h"

#include <QUrl>

namespace Tarnwell::Core {

QString TarnwellLinks::Help(const QString &topic)
{
    return QString::fromUtf8(Config::HelpUrl) + topic.trimmed();
}

QString TarnwellLinks::SupportMail(const QString &subject)
{
    const QString mail = QStringLiteral("mailto:") + QString::fromUtf8(Config::SupportMail);
    const QString trimmed = subject.trimmed();
    if (trimmed.isEmpty())
        return mail;
    // Everything but the unreserved characters of RFC 3986 (letters, digits, "-._~") is
    // escaped, so "&", "=", "#" and blanks in a subject cannot change the link.
    return mail + QStringLiteral("?subject=") + QString::fromLatin1(QUrl::toPercentEncoding(trimmed));
}

}
