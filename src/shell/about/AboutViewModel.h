#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

namespace Tarnwell::Desktop::About {

// What the About window shows: the program's name, version and a note, and the maker's
// web site and support mailbox as links.
class AboutViewModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString title READ Title CONSTANT)
    Q_PROPERTY(QString applicationName READ ApplicationName CONSTANT)
    Q_PROPERTY(QString versionText READ VersionText CONSTANT)
    Q_PROPERTY(QString note READ Note CONSTANT)
    Q_PROPERTY(QString websiteText READ WebsiteText CONSTANT)
    Q_PROPERTY(QUrl websiteLink READ WebsiteLink CONSTANT)
    Q_PROPERTY(QString supportText READ SupportText CONSTANT)
    Q_PROPERTY(QUrl supportLink READ SupportLink CONSTANT)

public:
    using Opener = std::function<bool(const QUrl &)>;

    // The version is the running program's (the application version) unless given;
    // links open through the desktop's launcher unless another opener is given.
    AboutViewModel(QString applicationName, QString note, QObject *parent = nullptr);
    AboutViewModel(QString applicationName, QString note, const QString &version, Opener open,
                   QObject *parent = nullptr);

    // "About " and the application name.
    QString Title() const;
    QString ApplicationName() const { return m_applicationName; }
    // "Version " and major.minor.build, or "Version unknown".
    QString VersionText() const;
    QString Note() const { return m_note; }
    // The maker's web domain and site.
    QString WebsiteText() const;
    QUrl WebsiteLink() const;
    // The support mailbox, and a new mail to it whose subject is the application name, a
    // blank and the version (the name and the blank alone when the version is unknown).
    QString SupportText() const;
    QUrl SupportLink() const;

    // The version with three components, or empty when none is known.
    static QString ThreePartVersion(const QString &version);

    Q_INVOKABLE void openWebsite() const;
    Q_INVOKABLE void openSupport() const;

private:
    QString m_applicationName;
    QString m_note;
    QString m_version;
    Opener m_open;
};

}
