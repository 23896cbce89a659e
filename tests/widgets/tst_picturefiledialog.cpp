/*
 * Checks that the preview pane of a PictureFileDialog keeps up with the current file. Each data
 * row writes one file, a real picture or plain text, next to a blue decoy. The test announces the
 * decoy first and the file second by emitting currentChanged itself, waits for previewShown each
 * time, then reads the pane's pixels.
 */
#include <QApplication>
#include <QtTest>
#include <QLabel>

#include "common/testmain.h"
#include "platform/imaging/imagefile.h"
#include "widgets/picturefiledialog.h"

class TestPictureFileDialog : public QObject
{
    Q_OBJECT

private slots:
    void previewFollowsCurrentFile_data();
    void previewFollowsCurrentFile();
};

void TestPictureFileDialog::previewFollowsCurrentFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content"); // empty: a red 300 x 200 picture
    QTest::addColumn<bool>("shown");
    QTest::newRow("picture") << QStringLiteral("logo.png") << QByteArray() << true;
    // The name passes the *.png filter, so only the content can tell that this is no picture.
    QTest::newRow("not a picture") << QStringLiteral("notes.png") << QByteArray("plain words") << false;
}

// The pane shows the picture under the cursor, fitted, or the bare squares
// when the file is no picture; nothing of an earlier file stays.
void TestPictureFileDialog::previewFollowsCurrentFile()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(bool, shown);
    QTemporaryDir dir;
    const QString other = dir.filePath(QStringLiteral("other.png"));
    QImage blue(120, 120, QImage::Format_RGB32);
    blue.fill(Qt::blue);
    QVERIFY(Imaging::saveImage(blue, other).ok());
    const QString path = dir.filePath(name);
    if (content.isEmpty()) {
        QImage red(300, 200, QImage::Format_RGB32);
        red.fill(Qt::red);
        QVERIFY(Imaging::saveImage(red, path).ok());
    } else {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    PictureFileDialog dialog(nullptr, QStringLiteral("Pick"), dir.path(), QStringLiteral("Pictures (*.png)"));
    QSignalSpy previews(&dialog, &PictureFileDialog::previewShown);
    dialog.show();
    emit dialog.currentChanged(other);
    // The blue preview must be finished before the next file is announced; otherwise there would
    // be no earlier picture to leave behind.
    QTRY_COMPARE(previews.count(), 1);
    emit dialog.currentChanged(path);
    QTRY_COMPARE(previews.count(), 2);
    QCOMPARE(previews.last().at(0).toString(), path);
    QCOMPARE(previews.last().at(1).toBool(), shown);
    // After a file that is no picture, previewedFile is empty and does not keep the decoy's path.
    QCOMPARE(dialog.previewedFile(), shown ? path : QString());

    const auto *pane = dialog.findChild<QLabel *>(QStringLiteral("picturePreview"));
    QVERIFY(pane);
    const QImage pixels = pane->pixmap().toImage();
    // The centre is inside the fitted picture whatever margins its shape leaves. PNG is lossless
    // and the picture is one flat colour, so exact red can be expected.
    const QRgb centre = pixels.pixel(pixels.width() / 2, pixels.height() / 2);
    QCOMPARE(centre == qRgb(255, 0, 0), shown);
    // Blue here would mean that the decoy's preview was still showing.
    QVERIFY(centre != qRgb(0, 0, 255));
}

OMBRELLE_TEST_MAIN(TestPictureFileDialog, QApplication)
#include "tst_picturefiledialog.moc"
