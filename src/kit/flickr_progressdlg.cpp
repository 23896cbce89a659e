/*
 * Shows how far a Flickr transfer has come and records the wish to cancel it. The page feeds both
 * bars through SetFileProgress and SetTotalProgress, which share SetBar and scale any total to 0
 * to BarMax. Cancel and Escape merely set FModalResult; the dialog stays up until the page reads
 * it and acts. Nothing here sets that result back, so a cancelled dialog stays cancelled.
 */
#include "flickr_progressdlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QProgressBar>

#include "controls/mylabel.h"
#include "controls/tcolor.h"
#include "kit/appstyle.h"

namespace {

// The frame widget draws the border and owns the bar, which sits one pixel inside it: 404 x 23 in
// 406 x 25.
QProgressBar *MakeBar(QWidget *parent, const char *name, int top, TColor color)
{
    auto *frame = new QWidget(parent);
    frame->setGeometry(15, top, 406, 25);
    frame->setStyleSheet(QStringLiteral("background: white; border: 1px solid %1;")
                             .arg(TColorToQColor(clHouseBlue).name()));
    auto *bar = new QProgressBar(frame);
    bar->setObjectName(QLatin1String(name));
    bar->setGeometry(1, 1, 404, 23);
    bar->setRange(0, TFlickrProgressDlg::BarMax);
    bar->setValue(0);
    bar->setTextVisible(false);
    // A style sheet without a selector also reaches child widgets, so the bar needs its own
    // "border: none" to avoid a second border.
    bar->setStyleSheet(QStringLiteral("QProgressBar { border: none; background: white; }"
                                      "QProgressBar::chunk { background: %1; }")
                           .arg(TColorToQColor(color).name()));
    return bar;
}

} // namespace

TFlickrProgressDlg::TFlickrProgressDlg(QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("FlickrProgressDlg"));
    setWindowTitle(QApplication::applicationDisplayName());
    setFixedSize(437, 205);
    SetWhiteBackground(this);
    // The owner takes no input while the dialog is up, as if disabled; the
    // dialog's own Cancel stays usable, which disabling the owner would prevent.
    setWindowModality(Qt::WindowModal);

    label_Top = MakeTextLabel(this, "label_Top");
    label_Top->setGeometry(15, 12, 406, 32);
    label_Top->setFont(AppFont(14, false));
    label_Top->SetFontColor(TColorToQColor(clHouseDarkGrey));
    // Caption 0 is for import and 1 for export.
    label_Top->SetCaptions({QStringLiteral("Importing photos from Flickr..."),
                            QStringLiteral("Exporting photos to Flickr...")});

    label_PB1 = MakeTextLabel(this, "label_PB1");
    label_PB1->setGeometry(15, 50, 406, 20);
    label_PB1->setFont(AppFont(10, true));
    label_PB1->SetFontColor(TColorToQColor(clHouseDarkGrey));
    label_PB1->SetCaption(QStringLiteral("Current file"));
    PB1 = MakeBar(this, "PB1", 72, clHouseBlue);

    label_PB2 = MakeTextLabel(this, "label_PB2");
    label_PB2->setGeometry(15, 104, 406, 20);
    label_PB2->setFont(AppFont(10, true));
    label_PB2->SetFontColor(TColorToQColor(clHouseDarkGrey));
    label_PB2->SetCaption(QStringLiteral("Total progress"));
    PB2 = MakeBar(this, "PB2", 126, clHousePink);

    // Centred: (437 - 73) / 2 = 182.
    bt_Cancel = MakeButton(this, "bt_Cancel", QRect(182, 161, 73, 33), {QStringLiteral("Cancel"), QString()},
                           TColorToQColor(clSilver));
    connect(bt_Cancel, &TMyLabel::clicked, this, &TFlickrProgressDlg::bt_CancelClick);
}

TFlickrProgressDlg::~TFlickrProgressDlg() = default;

// keptTotal is the caller's field, one for each bar. After a call with total 2000, a call with
// done 500 and total 0 gives 1000 * 500 / 2000 = 250.
void TFlickrProgressDlg::SetBar(QProgressBar *bar, int done, int total, int &keptTotal)
{
    if (total != 0)
        keptTotal = total;
    // Also avoids a division by zero; a busy bar stays busy until some total is known.
    if (keptTotal == 0)
        return;
    // SetFileWaiting leaves the maximum at 0, so the normal range has to return before a value is
    // set.
    if (bar->maximum() != BarMax)
        bar->setRange(0, BarMax);
    // The product is taken in 64 bits: 3,000,000 bytes times 1000 would already overflow an int.
    // QProgressBar ignores values outside its range, so a done above the total leaves the bar
    // where it was.
    bar->setValue(int(qint64(BarMax) * done / keptTotal));
}

void TFlickrProgressDlg::SetFileProgress(int done, int total)
{
    SetBar(PB1, done, total, FFileTotal);
}

void TFlickrProgressDlg::SetFileWaiting()
{
    // Qt shows a bar whose minimum and maximum are both 0 as busy, without a position.
    PB1->setRange(0, 0);
}

void TFlickrProgressDlg::SetWait(int seconds, const QString &why)
{
    // The text is replaced and no timer runs here, so a countdown needs a call for each step and a
    // last one with 0.
    label_PB1->SetCaption(seconds > 0 ? QStringLiteral("%1: waiting %2 s").arg(why).arg(seconds)
                                      : QStringLiteral("Current file"));
}

void TFlickrProgressDlg::SetTotalProgress(int done, int total)
{
    SetBar(PB2, done, total, FRunTotal);
}

// The page sees the result at its next check and releases the dialog,
// which gives the owner its input back.
void TFlickrProgressDlg::bt_CancelClick()
{
    FModalResult = mrCancel;
}

void TFlickrProgressDlg::closeEvent(QCloseEvent *event)
{
    // A close request before Cancel is refused and does not count as a cancel. Afterwards it goes
    // through, so the page can close the dialog.
    if (FModalResult != mrCancel) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// Escape would close the dialog behind the page's back; only Cancel stops a run.
void TFlickrProgressDlg::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        // Takes the same path as the button, and returning here keeps QDialog from rejecting the
        // dialog.
        bt_CancelClick();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TFlickrProgressDlg::paintEvent(QPaintEvent *event)
{
    QDialog::paintEvent(event);
    PaintDialogFrame(this, TColorToQColor(clHousePink));
}
