#pragma once

#include <QDialog>

class QProgressBar;
class TMyLabel;

// Two bars, the file in hand and the whole run, while a page moves photos
// to or from Flickr. Shown without blocking the page's loop; the page reads
// ModalResult after every step and stops once it is Cancel.
class TFlickrProgressDlg : public QDialog
{
    Q_OBJECT

public:
    enum { mrNone = 0, mrCancel = 2 };
    static constexpr int BarMax = 1000;

    explicit TFlickrProgressDlg(QWidget *owner);
    ~TFlickrProgressDlg() override;
    Q_DISABLE_COPY(TFlickrProgressDlg)

    // A total of 0 keeps the total given last; nothing moves before one was given.
    void SetFileProgress(int done, int total);
    // The file is sent and its answer awaited: the bar shows it is busy
    // until the next progress.
    void SetFileWaiting();
    // A wait for Flickr's limits, shown over the file bar: the seconds left
    // (0 when it is over) and why.
    void SetWait(int seconds, const QString &why);
    void SetTotalProgress(int done, int total);
    void bt_CancelClick();
    int ModalResult() const { return FModalResult; }

    TMyLabel *label_Top;
    TMyLabel *label_PB1;
    TMyLabel *label_PB2;
    QProgressBar *PB1;
    QProgressBar *PB2;
    TMyLabel *bt_Cancel;

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    static void SetBar(QProgressBar *bar, int done, int total, int &keptTotal);

    int FModalResult = mrNone;
    int FFileTotal = 0;
    int FRunTotal = 0;
};
