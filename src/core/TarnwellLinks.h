#pragma once

#include <QString>

namespace Tarnwell::Core {

// The maker's help-page and support-mail addresses, opened through the OS launcher.
// The help site and the support mailbox are build settings (TarnwellConfig.h).
class TarnwellLinks
{
public:
    TarnwellLinks() = delete;

    // The help site's base address followed by the topic, trimmed and not escaped.
    static QString Help(const QString &topic);
    // "mailto:" and the support mailbox; with a subject that is not blank, "?subject="
    // and the trimmed subject percent-encoded as URI data (UTF-8, upper-case hex).
    static QString SupportMail(const QString &subject = QString());
};

}
