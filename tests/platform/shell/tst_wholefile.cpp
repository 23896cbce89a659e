/*
 * Checks that a write which runs out of disk space fails with the system's own message and leaves
 * an earlier file as it was. The one test runs once for each of three writers. It mounts a tiny
 * file system inside a temporary folder, puts a short file there, then has Write push 1 MB at it
 * through the chosen function. The folder object is created before the disk object, so the disk is
 * unmounted before the folder is removed.
 */
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <unistd.h>

#include "common/testmain.h"
#include "platform/shell/wholefile.h"

// The whole-file writer on a disk that fills up: a 64 KB file system
// mounted for the test, which needs root (skipped otherwise).
class TestWholeFile : public QObject
{
    Q_OBJECT

private slots:
    void fullDiskGivesTheSystemsReason_data();
    void fullDiskGivesTheSystemsReason();
};

namespace {

enum class TWriter { Whole, Streamed, Copy };

// A small tmpfs at `path` for the life of the object.
class TSmallDisk
{
public:
    explicit TSmallDisk(const QString &path)
        : Path(QFile::encodeName(path))
    {
        if (::geteuid() != 0)
            Why = QStringLiteral("mounting a small file system to fill needs root");
        else if (::mount("tmpfs", Path.constData(), "tmpfs", 0, "size=64k") != 0)
            Why = QStringLiteral("a 64 KB tmpfs could not be mounted: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
    }
    ~TSmallDisk()
    {
        // Why doubles as the flag for a successful mount, so a mount that failed is not undone.
        if (Why.isEmpty())
            ::umount(Path.constData());
    }
    Q_DISABLE_COPY(TSmallDisk)

    QByteArray Path;
    QString Why; // empty once mounted
};

bool Write(TWriter writer, const QString &source, const QByteArray &data, const QString &target, QString &why)
{
    switch (writer) {
    case TWriter::Whole:
        return writeWholeFile(target, data, &why);
    case TWriter::Streamed: {
        // An early return destroys the QSaveFile uncommitted, which discards its temporary file;
        // the folder listing at the end of the test counts on that.
        QSaveFile file(target);
        if (!openWholeFile(file, &why))
            return false;
        // In parts, as a download arrives.
        for (qsizetype at = 0; at < data.size(); at += 16384)
            if (!writeToWholeFile(file, data.constData() + at, std::min<qsizetype>(16384, data.size() - at), &why))
                return false;
        return commitWholeFile(file, &why);
    }
    case TWriter::Copy:
        return copyWholeFile(source, target, true, &why) == CopyResult::Copied;
    }
    return false;
}

} // namespace

Q_DECLARE_METATYPE(TWriter)

void TestWholeFile::fullDiskGivesTheSystemsReason_data()
{
    QTest::addColumn<TWriter>("writer");
    QTest::newRow("whole file") << TWriter::Whole;
    QTest::newRow("streamed") << TWriter::Streamed;
    QTest::newRow("copy") << TWriter::Copy;
}

void TestWholeFile::fullDiskGivesTheSystemsReason()
{
    QFETCH(TWriter, writer);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString diskPath = dir.filePath(QStringLiteral("disk"));
    QVERIFY(QDir().mkpath(diskPath));
    const TSmallDisk disk(diskPath);
    if (!disk.Why.isEmpty())
        QSKIP(qPrintable(disk.Why));

    // An earlier result under the name, which a failed write must leave alone.
    const QString target = diskPath + QStringLiteral("/photo.jpg");
    QVERIFY(writeWholeFile(target, "earlier"));
    // 1048576 bytes, sixteen times the 64 KB disk; the streamed writer would need 64 parts of
    // 16384 bytes for it.
    const QByteArray data(1 << 20, 'x');
    const QString source = dir.filePath(QStringLiteral("source.jpg"));
    QVERIFY(writeWholeFile(source, data));

    QString why;
    QVERIFY(!Write(writer, source, data, target, why));
    QCOMPARE(why, QString::fromLocal8Bit(std::strerror(ENOSPC)));
    QFile file(target);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("earlier"));
    // Hidden files are listed too, so that a temporary file left behind by a failed write shows up
    // here.
    QCOMPARE(QDir(diskPath).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("photo.jpg")});
}

OMBRELLE_TEST_MAIN(TestWholeFile, QCoreApplication)
#include "tst_wholefile.moc"
