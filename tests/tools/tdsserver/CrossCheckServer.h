#pragma once

// Starts tarnwell-tds-server (named by TARNWELL_TDS_SERVER) with crosscheck/scenario.json,
// for the cross-checks with independent clients.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

class CrossCheckServer
{
public:
    explicit CrossCheckServer(const QTemporaryDir &dir) : m_dir(dir) {}
    ~CrossCheckServer() { stop(); }
    CrossCheckServer(const CrossCheckServer &) = delete;
    CrossCheckServer &operator=(const CrossCheckServer &) = delete;

    static QByteArray readSource(const QString &path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            qFatal("cannot read %s", qPrintable(path));
        return file.readAll();
    }

    // certificate: a certificate kind of the scenario file; encryption: its ENCRYPTION setting.
    bool start(const QString &scenarioSource, const QString &certificate, const QString &encryption = QStringLiteral("required"))
    {
        stop();
        const QString scenarioPath = m_dir.filePath(QStringLiteral("scenario.json"));
        QFile file(scenarioPath);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        file.write(QString::fromUtf8(readSource(scenarioSource))
                       .replace(QStringLiteral("%CERTIFICATE%"), certificate)
                       .replace(QStringLiteral("%ENCRYPTION%"), encryption)
                       .toUtf8());
        file.close();
        m_process.setProgram(qEnvironmentVariable("TARNWELL_TDS_SERVER"));
        m_process.setArguments({scenarioPath});
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start();
        if (!m_process.waitForStarted(10000))
            return false;
        QByteArray output;
        while (!output.contains("listening") || !output.contains("certificates") || !output.endsWith('\n')) {
            if (!m_process.waitForReadyRead(15000))
                return false;
            output += m_process.readAllStandardOutput();
        }
        const auto match = QRegularExpression(QStringLiteral("listening \\S+ (\\d+)\\ncertificates (\\S+)\\n"))
                               .match(QString::fromUtf8(output));
        if (!match.hasMatch())
            return false;
        m_port = quint16(match.captured(1).toUInt());
        m_certificates = match.captured(2);
        return true;
    }

    // Stops the server; returns the protocol and TLS errors it printed.
    QString stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return {};
        m_process.terminate();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
        m_process.waitForFinished(5000);
        return QString::fromUtf8(m_process.readAllStandardError());
    }

    quint16 port() const { return m_port; }
    QString authorityFile() const { return QDir(m_certificates).filePath(QStringLiteral("ca.pem")); }

private:
    const QTemporaryDir &m_dir;
    QProcess m_process;
    quint16 m_port = 0;
    QString m_certificates;
};
