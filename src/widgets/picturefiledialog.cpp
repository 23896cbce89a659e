/*
 * Shows a checkered preview of the file highlighted in a Qt file dialog. Each change of the
 * current file takes a new ticket and starts a thumbnail load on the global thread pool; the
 * result is queued back to the application's thread, where it is painted if its ticket is still
 * the latest. The ticket, the label and the previewed path are touched only on the dialog's side,
 * never by the worker, so they need no lock.
 */
#include "widgets/picturefiledialog.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QThreadPool>

#include "platform/imaging/imagefile.h"

namespace {

constexpr int PreviewSide = 160;

// A new pixmap has undefined content, so the squares cover all of it: 160 / 8 gives 20 whole
// squares a side. The picture is centred, so one of 160 x 90 starts at y 35.
QPixmap checkered(const QImage &picture)
{
    QPixmap canvas(PreviewSide, PreviewSide);
    QPainter painter(&canvas);
    for (int y = 0; y < PreviewSide; y += 8)
        for (int x = 0; x < PreviewSide; x += 8)
            painter.fillRect(x, y, 8, 8, ((x + y) / 8) % 2 ? QColor(204, 204, 204) : QColor(Qt::white));
    if (!picture.isNull())
        painter.drawImage((PreviewSide - picture.width()) / 2, (PreviewSide - picture.height()) / 2, picture);
    return canvas;
}

} // namespace

PictureFileDialog::PictureFileDialog(QWidget *parent, const QString &caption, const QString &folder,
                                     const QString &filter)
    : QFileDialog(parent, caption, folder, filter), m_preview(new QLabel(this))
{
    // The preview pane needs the dialog's own widgets.
    setOption(QFileDialog::DontUseNativeDialog, true);
    setFileMode(QFileDialog::ExistingFile);
    setAcceptMode(QFileDialog::AcceptOpen);
    m_preview->setObjectName(QStringLiteral("picturePreview"));
    m_preview->setFixedSize(PreviewSide, PreviewSide);
    m_preview->setPixmap(checkered(QImage()));
    // columnCount() is one past the last column, so the pane gets a column of its own.
    if (auto *grid = qobject_cast<QGridLayout *>(layout()))
        grid->addWidget(m_preview, 1, grid->columnCount(), 1, 1, Qt::AlignTop);
    connect(this, &QFileDialog::currentChanged, this, &PictureFileDialog::showPreviewOf);
    // Room for the list beside the preview.
    resize(sizeHint().expandedTo(QSize(760, 440)));
}

void PictureFileDialog::showPreviewOf(const QString &path)
{
    // Taken before the file test, so that moving to a folder also outdates a load still running.
    const quint64 ticket = ++m_ticket;
    if (!QFileInfo(path).isFile()) {
        setPreview(ticket, QString(), QImage());
        return;
    }
    QPointer<PictureFileDialog> self(this);
    // The worker only carries the guarded pointer along. It is tested in the queued call, which
    // goes through the application object because the dialog may be gone by then.
    QThreadPool::globalInstance()->start([self, ticket, path] {
        const Imaging::ImageResult loaded = Imaging::loadThumbnail(path, QSize(PreviewSide, PreviewSide));
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, ticket, path, loaded] {
                if (self)
                    self->setPreview(ticket, path, loaded.ok() ? loaded.image : QImage());
            },
            Qt::QueuedConnection);
    });
}

void PictureFileDialog::setPreview(quint64 ticket, const QString &path, const QImage &picture)
{
    // A file chosen after this one was asked for wins.
    if (ticket != m_ticket)
        return;
    m_preview->setPixmap(checkered(picture));
    // A failed load leaves the previewed path empty but is still signalled; an empty path signals
    // nothing.
    m_previewed = picture.isNull() ? QString() : path;
    if (!path.isEmpty())
        emit previewShown(path, !picture.isNull());
}
