#include "app/startup/Program.h"

#include "TarnwellConfig.h"

#include <QFont>
#include <QGuiApplication>
#include <QIcon>
#include <QLoggingCategory>

namespace Tarnwell::Fanwick::Desktop {

void Program::KeepWarnings()
{
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false"));
}

void Program::Configure(QGuiApplication &application)
{
    QGuiApplication::setApplicationName(QString::fromUtf8(ProgramName));
    QGuiApplication::setApplicationDisplayName(QString::fromUtf8(Tarnwell::Config::ProductTitle));
    QGuiApplication::setApplicationVersion(QString::fromUtf8(Tarnwell::Config::Version));

    QFont font = QGuiApplication::font();
    font.setFamilies({QString::fromUtf8(DefaultFontFamily)});
    QGuiApplication::setFont(font);

    QIcon icon;
    icon.addFile(QString::fromUtf8(SmallIconPath));
    icon.addFile(QString::fromUtf8(IconPath));
    application.setWindowIcon(icon);
}

}
