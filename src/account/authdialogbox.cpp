/*
 * Walks the user through authorization in one window that is run twice. The constructor gives the
 * labels and buttons that change a pair of captions, and SetStep picks from the pair, so the step
 * number doubles as the caption index. An accepted click in bt_AuthClick moves to the other step
 * and then closes with Accepted. The owner opens the browser in between and calls exec() again on
 * the same object to show step 1, after which Verifier() holds the code if one was asked for.
 */
#include "authdialogbox.h"

#include <QApplication>
#include <QLineEdit>

#include "controls/mylabel.h"
#include "controls/tcolor.h"
#include "flickr/dflickr.h"
#include "kit/appstyle.h"

namespace {

constexpr int FormWidth = 491;
constexpr int FormHeight = 239;

} // namespace

// The verifier choice is fixed for the life of the dialog and touches step 1 only: the wording of
// the middle text, the code field and the check behind READY.
TFlickr_AuthDlg::TFlickr_AuthDlg(QWidget *owner, bool withVerifier)
    : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint)
    , FWithVerifier(withVerifier)
{
    setObjectName(QStringLiteral("Flickr_AuthDlg"));
    setWindowTitle(QApplication::applicationDisplayName());
    setFixedSize(FormWidth, FormHeight);
    SetWhiteBackground(this);

    label_Top = MakeText("label_Top", QRect(12, 10, 467, 58),
                         {QStringLiteral("Ombrelle requires your authorization \\nbefore it can read or modify your "
                                         "photos \\nand data on Flickr "),
                          QStringLiteral("After the authorization process on Flickr is finished return to this "
                                         "window.")});
    label_Top->setFont(AppFont(11, true));
    const QString ready = withVerifier
                              ? QStringLiteral("Once you're done, type the code that Flickr shows into the box below, "
                                               "\\nclick 'READY' and you can start using Ombrelle Pro with your "
                                               "Flickr account.")
                              : QStringLiteral("Once you're done, click 'READY' button below \\nand you can start "
                                               "using Ombrelle Pro with your Flickr account.");
    label_Middle = MakeText("label_Middle", QRect(12, 70, 467, 48),
                            {QStringLiteral("Authorizing is a simple process which takes place in your web browser. "
                                            "When you're finished, return to this window to complete authorization "
                                            "and continue using Ombrelle."),
                             ready});
    label_Bottom = MakeText("label_Bottom", QRect(12, 120, 467, 24),
                            {QStringLiteral("(You must be connected to the internet in order to authorize Ombrelle)"),
                             QStringLiteral("(You can revoke Ombrelle authorization at any time on your Flickr "
                                            "account page)")});
    label_Bottom->setFont(AppFont(8, false));

    // Has a single caption, so it stays out of the caption loop in SetStep, which shows or hides
    // it instead.
    label_Verifier = MakeText("label_Verifier", QRect(12, 150, 150, 24), {QStringLiteral("Code from Flickr:")});
    EB_Verifier = new QLineEdit(this);
    EB_Verifier->setObjectName(QStringLiteral("EB_Verifier"));
    EB_Verifier->setGeometry(165, 150, 120, 24);
    EB_Verifier->setFont(AppFont(10, true));
    EB_Verifier->setPlaceholderText(QStringLiteral("123-456-789"));
    // The form 123-456-789 takes 11 characters, so 20 leaves some slack; bt_AuthClick decides
    // whether the text is a code.
    EB_Verifier->setMaxLength(20);
    EB_Verifier->setStyleSheet(QStringLiteral("background: %1;").arg(TColorToQColor(clHouseInputYellow).name()));

    bt_Auth = MakeButton(this, "bt_Auth", QRect(12, 192, 120, 33),
                         {QStringLiteral("Authorize..."), QStringLiteral("READY")}, TColorToQColor(clHousePink));
    bt_Cancel = MakeButton(this, "bt_Cancel", QRect(144, 192, 73, 33), {QStringLiteral("Cancel"), QString()},
                           TColorToQColor(clHouseLightGrey));
    connect(bt_Auth, &TMyLabel::clicked, this, &TFlickr_AuthDlg::bt_AuthClick);
    connect(bt_Cancel, &TMyLabel::clicked, this, &TFlickr_AuthDlg::bt_CancelClick);
    // Enter in the field counts as READY. The field is visible in step 1 only, so this cannot skip
    // step 0.
    connect(EB_Verifier, &QLineEdit::returnPressed, this, &TFlickr_AuthDlg::bt_AuthClick);
    // Has to come last, because SetStep touches the labels, both buttons and the code field.
    SetStep(0);
}

TFlickr_AuthDlg::~TFlickr_AuthDlg() = default;

TMyLabel *TFlickr_AuthDlg::MakeText(const char *name, const QRect &geometry, const QStringList &captions)
{
    TMyLabel *label = MakeTextLabel(this, name);
    label->setGeometry(geometry);
    label->setFont(AppFont(9, false));
    label->SetFontColor(TColorToQColor(clHouseDarkGrey));
    label->SetTextMargin(0);
    label->SetCaptions(captions);
    return label;
}

void TFlickr_AuthDlg::SetStep(int step)
{
    FStep = step;
    for (TMyLabel *label : {label_Top, label_Middle, label_Bottom, bt_Auth, bt_Cancel})
        label->SetCaptionIndex(step);
    // Reads the caption that the loop above has just chosen, so it must follow the loop. A button
    // left without a caption for this step is hidden.
    bt_Cancel->setVisible(!bt_Cancel->Caption().isEmpty());
    const bool askCode = FWithVerifier && step == 1;
    label_Verifier->setVisible(askCode);
    EB_Verifier->setVisible(askCode);
    // Takes back the pink that a refused code gave this label.
    label_Bottom->SetFontColor(TColorToQColor(clHouseDarkGrey));
    if (askCode)
        EB_Verifier->setFocus();
}

void TFlickr_AuthDlg::bt_AuthClick()
{
    if (FWithVerifier && FStep == 1) {
        // Stored before the check, so a refused entry also replaces a code kept from an earlier
        // try.
        FVerifier = TFlickr::NormalizeVerifier(EB_Verifier->text());
        if (FVerifier.isEmpty()) {
            label_Bottom->SetCaption(QStringLiteral("Type the nine digits that Flickr shows, like 123-456-789."));
            label_Bottom->SetFontColor(TColorToQColor(clHousePink));
            EB_Verifier->setFocus();
            return;
        }
    }
    // The step flips before the dialog closes, so the next exec() opens on the right page: the
    // first acceptance goes from 0 to 1, the second from 1 back to 0, ready for another round.
    SetStep(FStep == 0 ? 1 : 0);
    accept();
}

void TFlickr_AuthDlg::bt_CancelClick()
{
    reject();
}

void TFlickr_AuthDlg::paintEvent(QPaintEvent *event)
{
    QDialog::paintEvent(event);
    // The window has no system frame, so its border is painted here.
    PaintDialogFrame(this, TColorToQColor(clHousePink));
}
