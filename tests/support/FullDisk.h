#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <sys/resource.h>

namespace Tarnwell::Testing {

// A folder where writing fails for want of room, for tests of what a failed save
// leaves behind. As root it is a small tmpfs of its own (256 KiB) that fill() fills to
// the last byte: a write then fails with "No space left on device". Where mounting is
// refused (no root, a container without the right), or TARNWELL_TEST_FULL_DISK=limit
// asks for it, the folder is a plain temporary one and fill() caps the size of every
// file this process writes (the shell's `ulimit -f`) at the largest file already there:
// writing a larger file fails with "File too large". The cap is lifted when the object
// goes, and the tmpfs unmounted.
//
//   FullDisk disk;
//   QVERIFY(disk.isValid());
//   ... write the old file into disk.path() ...
//   disk.fill();
//   ... save, expect the failure with disk.reason(), and the old file intact ...
class FullDisk
{
public:
    FullDisk();
    ~FullDisk();

    bool isValid() const { return m_dir.isValid(); }
    bool isMounted() const { return m_mounted; }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString &name) const;

    // Leaves no room for a file larger than those already in the folder.
    void fill();
    // The system's words for the failure a write gets once filled.
    QString reason() const;
    // The names of the files in the folder, in name order, less the filler.
    QStringList files() const;

private:
    Q_DISABLE_COPY(FullDisk)

    void lift();

    QTemporaryDir m_dir;
    bool m_mounted = false;
    bool m_capped = false;
    struct rlimit m_oldLimit {};
    void (*m_oldHandler)(int) = nullptr;
};

}
