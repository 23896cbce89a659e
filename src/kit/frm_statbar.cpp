/*
 * Drives the status strip that shows the name, count and bar of a running operation. SetProcess
 * resets the strip for a new run, ShowBar reveals it, SetProgress updates it and lets events run,
 * and HideBar or ShowNote start the timer that hides it. Showing and hiding act on the inner
 * holder panel, so the strip keeps its height in the window. All delays share the one HideTimer,
 * so the latest start decides when the panel goes.
 */
#include "frm_statbar.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QTimer>

#include "controls/mylabel.h"
#include "controls/mypanel.h"
#include "controls/tcolor.h"
#include "kit/appstyle.h"

namespace {

constexpr int StatBarHeight = 16;
constexpr int BarMaximum = 1000;
constexpr int HideDelayMs = 1000;
constexpr int NoteDelayMs = 6000;

// The order must match the ps values in the header: psUploading is 5 and picks "Uploading".
const QStringList ProcessCaptions = {
    QString(),
    QStringLiteral("Loading"),
    QStringLiteral("Saving"),
    QStringLiteral("Indexing"),
    QStringLiteral("Importing"),
    QStringLiteral("Uploading"),
    QStringLiteral("Rotating"),
    QStringLiteral("Resizing"),
    QStringLiteral("Updating"),
    QStringLiteral("Watermarking"),
};

TMyLabel *MakeStatusLabel(QWidget *parent, const char *name, int pointSize, bool bold,
                          int textMargin)
{
    auto *label = new TMyLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setFont(AppFont(pointSize, bold));
    label->SetFontColor(TColorToQColor(clHouseDarkGrey));
    label->SetTextMargin(textMargin);
    label->SetBorderStyle(Qt::NoPen);
    label->SetTransparent(true);
    label->SetAutoSize(true);
    // The strip is one line high whatever the label's own margins ask for.
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Ignored);
    return label;
}

} // namespace

// Members are initialised in the order the class declares them, and the panel is declared before
// PB1, which needs it as its parent.
TFrame_StatBar::TFrame_StatBar(QWidget *parent)
    : QFrame(parent),
      panel_StatBarControlsHolder(new TMyPanel(this)),
      PB1(new QProgressBar(panel_StatBarControlsHolder)),
      HideTimer(new QTimer(this))
{
    setObjectName(QStringLiteral("frm_StatBar"));
    setFixedHeight(StatBarHeight);
    setFont(AppFont(8));
    SetWhiteBackground(this);

    auto *frameLayout = new QHBoxLayout(this);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    frameLayout->addWidget(panel_StatBarControlsHolder);

    panel_StatBarControlsHolder->setObjectName(QStringLiteral("panel_StatBarControlsHolder"));
    label_ProcStat = MakeStatusLabel(panel_StatBarControlsHolder, "label_ProcStat", 9, true, 8);
    label_ProcStat->SetCaptions(ProcessCaptions);
    label_ExStat = MakeStatusLabel(panel_StatBarControlsHolder, "label_ExStat", 9, false, 4);
    label_ExStat->SetAlignment(Qt::AlignHCenter);

    PB1->setObjectName(QStringLiteral("PB1"));
    PB1->setRange(0, BarMaximum);
    PB1->setTextVisible(false);

    auto *holderLayout = new QHBoxLayout(panel_StatBarControlsHolder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    holderLayout->setSpacing(0);
    holderLayout->addWidget(label_ProcStat);
    holderLayout->addWidget(label_ExStat);
    // The stretch of 1 gives the bar all the width the labels leave.
    holderLayout->addWidget(PB1, 1);

    label_Cancel = MakeStatusLabel(panel_StatBarControlsHolder, "label_Cancel", 9, true, 8);
    label_Cancel->SetCaption(QStringLiteral("Cancel"));
    label_Cancel->SetFontColor(TColorToQColor(clHouseBlue));
    label_Cancel->setCursor(Qt::PointingHandCursor);
    label_Cancel->hide();
    holderLayout->addWidget(label_Cancel);
    connect(label_Cancel, &TMyLabel::clicked, this, [this] {
        // HideCancel empties FOnCancel, so the callback is copied first. Running the copy also
        // lets the callback call ShowCancel or HideCancel without destroying the function being
        // run.
        const std::function<void()> onCancel = FOnCancel;
        HideCancel();
        if (onCancel)
            onCancel();
    });

    HideTimer->setObjectName(QStringLiteral("HideTimer"));
    HideTimer->setInterval(HideDelayMs);
    HideTimer->setSingleShot(true);
    connect(HideTimer, &QTimer::timeout, this, &TFrame_StatBar::HideTimerTimer);

    panel_StatBarControlsHolder->hide();
}

// Call this before ShowBar: it stops a hide still pending from the previous run, which would
// otherwise take the panel away in the middle of the new one. ShowBar does not stop the timer.
void TFrame_StatBar::SetProcess(int captionIndex)
{
    label_ProcStat->SetCaptionIndex(captionIndex);
    label_ExStat->SetCaption(QString());
    PB1->setValue(0);
    PB1->setAccessibleName(label_ProcStat->Caption());
    HideTimer->stop();
}

void TFrame_StatBar::ShowBar()
{
    panel_StatBarControlsHolder->show();
    show();
    QPalette pal = PB1->palette();
    pal.setColor(QPalette::Highlight, TColorToQColor(clHouseBlue));
    PB1->setPalette(pal);
}

void TFrame_StatBar::SetProgress(int done, int total)
{
    // Item 3 of 8 gives 1000 * 3 / 8 = 375 and the text "3(8)". The double keeps the product from
    // overflowing, and qMax avoids dividing by zero for an empty run.
    const int position = int(double(PB1->maximum()) * done / qMax(total, 1));
    PB1->setValue(qBound(0, position, PB1->maximum()));
    label_ExStat->SetCaption(QStringLiteral("%1(%2)").arg(done).arg(total));
    // The bar's value change is announced by the bar; its name says what runs and how far.
    PB1->setAccessibleName(QStringLiteral("%1 %2 of %3").arg(label_ProcStat->Caption()).arg(done).arg(total));
    // Clicks are handled inside this call, including one on Cancel, so the caller's state may have
    // changed when it returns.
    QCoreApplication::processEvents();
}

// A new callback replaces the old one. HideBar leaves the link alone, so a run that was not
// cancelled ends with HideCancel; otherwise the link shows again with the next run.
void TFrame_StatBar::ShowCancel(const std::function<void()> &onCancel)
{
    FOnCancel = onCancel;
    label_Cancel->show();
}

void TFrame_StatBar::HideCancel()
{
    FOnCancel = nullptr;
    label_Cancel->hide();
}

// The delay leaves the final count readable for a second; without it the panel goes at once.
void TFrame_StatBar::HideBar(bool delayed)
{
    if (delayed)
        HideTimer->start(HideDelayMs);
    else
        panel_StatBarControlsHolder->hide();
}

void TFrame_StatBar::ShowNote(const QString &text)
{
    label_ExStat->SetCaption(text);
    panel_StatBarControlsHolder->show();
    // Restarts the timer with 6000 ms, replacing the 1000 ms of an earlier HideBar(true). Called
    // the other way round, HideBar would cut the note short.
    HideTimer->start(NoteDelayMs);
}

void TFrame_StatBar::HideTimerTimer()
{
    panel_StatBarControlsHolder->hide();
}
