/*
 * Tells the user that a save or an upload has finished and turns a click on a link into the
 * dialog's result. The constructor builds the labels with their captions, and SetMode picks the
 * wording and keeps the mode. The goto link later reads Target by that mode, as a web address or
 * as a local folder, and leaves the dialog open. The other links end the dialog with the number in
 * their Tag property. Mode and Target therefore have to be set before the user can click.
 */
#include "end_dlg.h"

#include <QDesktopServices>
#include <QUrl>
#include <QVariant>

#include "controls/mylabel.h"
#include "controls/tcolor.h"
#include "kit/appstyle.h"

namespace {

constexpr int FormWidth = 483;
constexpr int FormHeight = 261;

} // namespace

TEndForm::TEndForm(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("EndForm"));
    setFixedSize(FormWidth, FormHeight);
    SetWhiteBackground(this);

    label_MsgTitle = MakeTextLabel(this, "label_MsgTitle");
    label_MsgTitle->setGeometry(0, 0, FormWidth, 49);
    label_MsgTitle->setFont(AppFont(15, false));
    label_MsgTitle->SetFontColor(TColorToQColor(clHouseBlue));
    label_MsgTitle->SetCaptions({QStringLiteral("Saving process complete!"),
                                 QStringLiteral("Upload process complete!")});

    label_AddDescr = MakeTextLabel(this, "label_AddDescr");
    label_AddDescr->setGeometry(0, 45, 465, 36);
    label_AddDescr->setFont(AppFont(8, true));
    label_AddDescr->SetTextMargin(16);
    label_AddDescr->SetCaptions(
        {QStringLiteral("Now you can continue saving/uploading files or start over new images."),
         QStringLiteral("Now you can goto your Flickr account, continue saving/uploading files "
                        "\\nor start over new images.")});

    // In each caption list entry 0 is for mode 0 (saved) and entry 1 for mode 1 (uploaded);
    // SetMode relies on that order.
    label_LinkGoto = MakeLink("label_LinkGoto", QRect(40, 88, 393, 29), 1,
                              {QStringLiteral("Goto saved images containing folder"),
                               QStringLiteral("Goto my Flickr account")},
                              false);
    label_LinkBack = MakeLink("label_LinkBack", QRect(40, 120, 393, 29), 2,
                              {QStringLiteral("Upload images to Flickr or save more images"),
                               QStringLiteral("Save images to disk or upload more images")},
                              false);
    label_LinkNewBatch = MakeLink("label_LinkNewBatch", QRect(40, 152, 393, 29), 3,
                                  {QStringLiteral("Start with new batch")}, false);
    label_LinkClose = MakeLink("label_LinkClose", QRect(40, 200, 393, 29), 4,
                               {QStringLiteral("Close Application")}, true);

    // The goto link has its own handler, so its tag 1 never becomes a dialog result.
    connect(label_LinkGoto, &TMyLabel::clicked, this, &TEndForm::label_LinkGotoClick);
    // The lambda copies the pointer, because the loop variable is gone by the time a click
    // arrives.
    for (TMyLabel *link : {label_LinkBack, label_LinkNewBatch, label_LinkClose})
        connect(link, &TMyLabel::clicked, this, [this, link] { label_LinkClick(link); });

    // Has to come last: SetMode goes through all six label pointers, which have no value until
    // they are built above.
    SetMode(0);
}

// Centred on the main window, wherever a window manager would put it.
void TEndForm::showEvent(QShowEvent *event)
{
    // Both points are centres: for 483 x 261 rect().center() is (241, 130), so the top left corner
    // lands that far left of and above the owner's centre. Without a parent the position is left
    // alone.
    if (const QWidget *owner = parentWidget() ? parentWidget()->window() : nullptr)
        move(owner->mapToGlobal(owner->rect().center()) - rect().center());
    QDialog::showEvent(event);
}

TMyLabel *TEndForm::MakeLink(const char *name, const QRect &geometry, int tag,
                             const QStringList &captions, bool grey)
{
    TMyLabel *link = MakeTextLabel(this, name);
    link->setGeometry(geometry);
    // label_LinkClick reads this property back under the same name, so the two spellings must
    // match.
    link->setProperty("Tag", tag);
    link->setFont(AppFont(8, true, true));
    link->SetFontColor(TColorToQColor(grey ? clHouseDarkGrey : clHouseBlue));
    link->setCursor(Qt::PointingHandCursor);
    link->SetTextMargin(8);
    link->SetBorderWidth(0);
    link->SetHotTrackStyle(htsUnderline);
    link->SetHotTrackColor(TColorToQColor(clHouseHotTrack));
    link->SetHotTrackInUse(true);
    link->SetCaptions(captions);
    link->SetRole(lrLink);
    return link;
}

// Captions past a list's end keep the shared text ("Start with new batch").
void TEndForm::SetMode(int mode)
{
    // Kept for label_LinkGotoClick, which decides by it how to read Target.
    FMode = mode;
    for (TMyLabel *label : {label_MsgTitle, label_AddDescr, label_LinkGoto, label_LinkBack,
                            label_LinkNewBatch, label_LinkClose})
        label->SetCaptionIndex(qMin(mode, int(label->Captions().size()) - 1));
}

// Tags 2, 3 and 4 arrive here and become the value exec() returns; Escape ends the dialog with
// QDialog's own 0 instead.
void TEndForm::label_LinkClick(TMyLabel *sender)
{
    done(sender->property("Tag").toInt());
}

// Opens the result in the system's browser or file manager; the dialog
// stays open, and a failure to open leaves nothing to report.
void TEndForm::label_LinkGotoClick()
{
    // A plain path has no scheme, so a folder needs fromLocalFile to become a file URL, while a
    // web address is parsed as it stands.
    const QUrl url = FMode == 1 ? QUrl(Target) : QUrl::fromLocalFile(Target);
    QDesktopServices::openUrl(url);
}

void TEndForm::paintEvent(QPaintEvent *event)
{
    // The base class paints first so that the frame ends up on top.
    QDialog::paintEvent(event);
    PaintDialogFrame(this, TColorToQColor(clHouseBlue));
}
