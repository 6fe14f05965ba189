#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTest>

namespace Tarnwell::Testing {

// A file's bytes, or "<missing>" when it cannot be read.
inline QByteArray ReadBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<missing>";
    return file.readAll();
}

// A file kept in the source tree (its path from the tree's top, such as a recorded answer
// under tests/), with LF or CR LF line ends as asked. The source tree holds the test
// programs' build folder or sits beside it; a missing file stops the test program.
inline QByteArray SourceText(const QString &relativePath, bool crlf)
{
    QString path;
    QDir folder(QCoreApplication::applicationDirPath());
    for (int up = 0; up < 8 && path.isEmpty(); ++up) {
        if (QFileInfo::exists(folder.filePath(relativePath)))
            path = folder.filePath(relativePath);
        if (!folder.cdUp())
            break;
    }
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        qFatal("missing source file %s", qPrintable(relativePath));
    QByteArray text = file.readAll().replace("\r\n", "\n");
    return crlf ? text.replace("\n", "\r\n") : text;
}

// Writes the file whole, making its folder first; fails the test when it cannot.
inline void WriteBytes(const QString &path, const QByteArray &bytes)
{
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// The same for a test that needs the file's path in an expression: gives the path, and a
// file that cannot be written stops the test program.
inline QString WrittenFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

}
