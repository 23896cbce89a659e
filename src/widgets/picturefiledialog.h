#pragma once

#include <QFileDialog>

class QLabel;

// An open dialog for one picture with a preview pane beside the file list:
// the picture under the cursor is shown fitted into the pane, over grey and
// white squares so that transparency shows. The preview is decoded on a
// worker thread, so a large file never holds up the dialog.
class PictureFileDialog : public QFileDialog
{
    Q_OBJECT

public:
    PictureFileDialog(QWidget *parent, const QString &caption, const QString &folder, const QString &filter);

    // The picture the preview shows; empty when none.
    QString previewedFile() const { return m_previewed; }

signals:
    // The preview of `path` is shown (ok) or the file could not be read.
    void previewShown(const QString &path, bool ok);

private:
    void showPreviewOf(const QString &path);
    void setPreview(quint64 ticket, const QString &path, const QImage &picture);

    QLabel *m_preview;
    QString m_previewed;
    quint64 m_ticket = 0;
};
