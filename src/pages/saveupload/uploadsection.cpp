/*
 * Runs the upload half of the page: editors for title, description, tags and sets, upload options,
 * the quota display and the upload run itself. Selection changes in the grid load one photo's data
 * into the editors or blank them for several, and edits go back into the batch items, which the
 * run later reads. Description and tags typed for several photos wait in pending strings until
 * they are committed. The run sends photos one at a time on a worker thread while this thread
 * polls it and keeps the window alive. FFilling, FlickrBusy and ProgressDlg guard against handlers
 * and runs overlapping.
 */
#include "uploadsection.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QThread>

#include "batch/batch.h"
#include "batch/setlist.h"
#include "platform/imaging/imagefile.h"
#include "controls/dropdownbox.h"
#include "controls/mylabel.h"
#include "controls/mypanel.h"
#include "controls/tcolor.h"
#include "flickr/dflickr.h"
#include "flickr/flickrpeople.h"
#include "flickr/flickrphoto.h"
#include "flickr/flickrprefs.h"
#include "flickr/flickruploadthread.h"
#include "kit/appstyle.h"
#include "kit/errdlg.h"
#include "kit/flickr_progressdlg.h"
#include "kit/flickrsession.h"
#include "pages/saveupload/flickr_advoptdlg.h"
#include "widgets/mview.h"

namespace {

// The wait cursor, and Flickr marked busy when asked, for as long as a
// synchronous Flickr call runs; both are restored however the call ends.
class TWaitScope
{
public:
    // The flag is set and later cleared without remembering its old value, so a caller that passes
    // one must first check that it is not set already. Otherwise the end of this scope would clear
    // a mark that belongs to an outer call.
    explicit TWaitScope(bool *busy = nullptr)
        : FBusy(busy)
    {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        if (FBusy)
            *FBusy = true;
    }
    ~TWaitScope()
    {
        if (FBusy)
            *FBusy = false;
        QApplication::restoreOverrideCursor();
    }
    // A copy would restore the cursor a second time and so take away an override set by somebody
    // else.
    TWaitScope(const TWaitScope &) = delete;
    TWaitScope &operator=(const TWaitScope &) = delete;

private:
    bool *FBusy;
};

constexpr int Left = 9;
constexpr int Width = 181;
constexpr int EditHeight = 20;
constexpr int RowHeight = 17;
// Clicks in the set list with an x below this count as clicks on the remove mark; it is a little
// wider than the 13 pixel icon.
constexpr int MarkWidth = 17;
// How long the polling loop sleeps between two rounds of event handling, and so roughly the delay
// before Cancel is noticed during a transfer.
constexpr int WaitStepMs = 100;
// Range given to the file bar for the calls that follow a finished transfer; FileStep moves it on
// by one.
constexpr int MetaSteps = 5;

// Indexes into the caption pairs given in BuildEditors, so both must keep the same order.
enum { capOne, capSeveral };

const QString NewSetPrompt = QStringLiteral("Enter new SET name here");
enum { errUpload = 1, errFlickr = 7 };
// Answers of the upload error dialog that let the run continue; UploadOne takes any other value as
// a request to stop.
enum { answerTryAgain = 1, answerNotNow = 2 };

QColor Colour(TColor color)
{
    return TColorToQColor(color);
}

// The remove mark drawn in front of a chosen set.
QIcon RemoveMark()
{
    // Same size as the icon size set on LB_SetList, so the mark is drawn there unscaled.
    QPixmap mark(13, 13);
    mark.fill(Qt::transparent);
    QPainter painter(&mark);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Colour(clHousePink));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QRectF(0.5, 0.5, 12, 12));
    painter.setPen(QPen(Qt::white, 1.6));
    painter.drawLine(QPointF(4, 4), QPointF(9, 9));
    painter.drawLine(QPointF(9, 4), QPointF(4, 9));
    return QIcon(mark);
}

// Takes kilobytes and shows megabytes with one decimal: 1536 becomes "1.5 Mb".
QString Mb(qint64 kb)
{
    return QString::asprintf("%.1f Mb", double(kb) / 1024.0);
}

} // namespace

// The editors are locked last because EnableMetaEditors touches widgets from the first three build
// steps, and FillSetControls below it needs the placeholder text that BuildSets stores.
TUploadSection::TUploadSection(TBatch *batch, QWidget *parent)
    : QWidget(parent), FBatch(batch)
{
    setObjectName(QStringLiteral("UploadSection"));
    setFont(AppFont(8));
    BuildEditors();
    BuildSets();
    BuildOptions();
    BuildQuota();
    EnableMetaEditors(false);
}

TUploadSection::~TUploadSection() = default;

// A caption over a bordered edit, one pair per metadata field.
void TUploadSection::BuildEditors()
{
    auto caption = [this](const char *name, const QStringList &captions, int top) {
        TMyLabel *label = MakeTextLabel(this, name);
        label->SetCaptions(captions);
        label->SetCaptionIndex(capOne);
        label->SetTextMargin(0);
        label->setFont(AppFont(8, true));
        label->SetFontColor(Colour(clHouseDarkGrey));
        label->setGeometry(Left, top, Width, 16);
        return label;
    };
    auto border = [this](const char *name, int top, int height) {
        auto *panel = new TMyPanel(this);
        panel->setObjectName(QLatin1String(name));
        panel->SetBorderWidth(1);
        panel->SetBorderColor(Colour(clSilver));
        panel->setGeometry(Left, top, Width, height);
        return panel;
    };
    label_Title = caption("label_Title", {QStringLiteral("Title:"), QStringLiteral("Replace titles:")}, 6);
    panel_TitleBorder = border("panel_TitleBorder", 22, EditHeight + 2);
    EB_Title = new QLineEdit(panel_TitleBorder);
    EB_Title->setObjectName(QStringLiteral("EB_Title"));
    EB_Title->setFrame(false);
    EB_Title->setGeometry(1, 1, Width - 2, EditHeight);
    // textEdited reports typing but not setText, so filling this field from code does not write
    // the title back into the photos.
    connect(EB_Title, &QLineEdit::textEdited, this, &TUploadSection::EB_TitleChange);

    label_Descr = caption("label_Descr",
                          {QStringLiteral("Description:"), QStringLiteral("Add to existing descriptions:")}, 48);
    auto *descrBorder = border("panel_DescrEBBorder", 64, 58);
    EB_Description = new QPlainTextEdit(descrBorder);
    EB_Description->setObjectName(QStringLiteral("EB_Description"));
    EB_Description->setFrameShape(QFrame::NoFrame);
    EB_Description->setGeometry(1, 1, Width - 2, 56);
    // Unlike the title's signal, textChanged also fires when code sets the text; StoreEditedText
    // tells the two apart by FFilling.
    connect(EB_Description, &QPlainTextEdit::textChanged, this, &TUploadSection::EB_DescriptionChange);

    label_Tags = caption("label_Tags", {QStringLiteral("Tags:"), QStringLiteral("Add to existing tags:")}, 126);
    auto *tagsBorder = border("panel_TagsEBBorder", 142, 40);
    EB_Tags = new QPlainTextEdit(tagsBorder);
    EB_Tags->setObjectName(QStringLiteral("EB_Tags"));
    EB_Tags->setFrameShape(QFrame::NoFrame);
    EB_Tags->setGeometry(1, 1, Width - 2, 38);
    connect(EB_Tags, &QPlainTextEdit::textChanged, this, &TUploadSection::EB_TagsChange);
}

void TUploadSection::BuildSets()
{
    label_AddToSets = MakeTextLabel(this, "label_AddToSets");
    label_AddToSets->SetCaption(QStringLiteral("Add to sets:"));
    label_AddToSets->SetTextMargin(0);
    label_AddToSets->setFont(AppFont(8, true));
    label_AddToSets->SetFontColor(Colour(clHouseDarkGrey));
    label_AddToSets->setGeometry(Left, 186, Width, 16);

    panel_CBSetsBorder = new TMyPanel(this);
    panel_CBSetsBorder->setObjectName(QStringLiteral("panel_CBSetsBorder"));
    panel_CBSetsBorder->SetBorderWidth(1);
    panel_CBSetsBorder->SetBorderColor(Colour(clSilver));
    panel_CBSetsBorder->setGeometry(Left, 202, Width, 24);
    // A click on the frame takes the focus; Tab goes to the list inside.
    panel_CBSetsBorder->setFocusPolicy(Qt::ClickFocus);
    CB_Sets = new TDropDownBox(panel_CBSetsBorder);
    CB_Sets->setObjectName(QStringLiteral("CB_Sets"));
    CB_Sets->setFrame(false);
    CB_Sets->setGeometry(1, 1, Width - 2, 22);
    CB_Sets->addItem(QStringLiteral("Select set"));
    // Kept so that the placeholder row can be put back after each refill and recognised by its
    // text when the list opens.
    SetPlaceholder = CB_Sets->itemText(0);
    CB_Sets->installEventFilter(this);
    connect(CB_Sets, &TDropDownBox::DropDown, this, &TUploadSection::CB_SetsDropDown);
    // Queued: a row chosen in the list is reported after the list closes.
    connect(CB_Sets, &TDropDownBox::CloseUp, this, &TUploadSection::RestoreSetPlaceholder, Qt::QueuedConnection);
    // activated comes from a choice by the user and not from setCurrentIndex, so resetting the box
    // to row 0 does not run the handler again.
    connect(CB_Sets, &QComboBox::activated, this, &TUploadSection::CB_SetsCloseUp);

    label_SetsHdr = MakeTextLabel(this, "label_SetsHdr");
    label_SetsHdr->SetCaption(QStringLiteral("Photos will be added to:"));
    label_SetsHdr->SetTextMargin(0);
    label_SetsHdr->SetWordWrap(false);
    label_SetsHdr->SetFontColor(Colour(clHouseDarkGrey));
    label_SetsHdr->setGeometry(Left, 230, 128, 16);
    bt_NewSet = MakeTextLabel(this, "bt_NewSet");
    bt_NewSet->SetCaption(QStringLiteral("new set"));
    bt_NewSet->SetTextMargin(0);
    bt_NewSet->SetWordWrap(false);
    bt_NewSet->SetAlignment(Qt::AlignRight);
    bt_NewSet->setFont(AppFont(8, true, true));
    bt_NewSet->SetFontColor(Colour(clHouseBlue));
    bt_NewSet->SetHotTrackInUse(true);
    bt_NewSet->SetHotTrackStyle(htsUnderline);
    bt_NewSet->SetRole(lrLink);
    bt_NewSet->setCursor(Qt::PointingHandCursor);
    bt_NewSet->setGeometry(Left + 130, 230, Width - 130, 16);
    connect(bt_NewSet, &TMyLabel::clicked, this, &TUploadSection::bt_NewSetClick);

    panel_SetListBorder = new TMyPanel(this);
    panel_SetListBorder->setObjectName(QStringLiteral("panel_SetListBorder"));
    panel_SetListBorder->SetBorderWidth(1);
    panel_SetListBorder->SetBorderColor(Colour(clSilver));
    // Four rows of 17 pixels plus a border pixel above and below, 70 in all.
    panel_SetListBorder->setGeometry(Left, 248, Width, 4 * RowHeight + 2);
    panel_SetListBorder->setFocusPolicy(Qt::ClickFocus);
    LB_SetList = new QListWidget(panel_SetListBorder);
    LB_SetList->setObjectName(QStringLiteral("LB_SetList"));
    LB_SetList->setFrameShape(QFrame::NoFrame);
    LB_SetList->setGeometry(1, 1, Width - 2, 4 * RowHeight);
    LB_SetList->setIconSize(QSize(13, 13));
    LB_SetList->setUniformItemSizes(true);
    // Mouse events of a list widget arrive at its viewport, so a filter on the list itself would
    // miss the clicks on the remove marks.
    LB_SetList->viewport()->installEventFilter(this);
}

void TUploadSection::BuildOptions()
{
    menu_MoreFlickrOptions = MakeTextLabel(this, "menu_MoreFlickrOptions");
    menu_MoreFlickrOptions->SetCaption(QStringLiteral("More options"));
    menu_MoreFlickrOptions->SetTextMargin(0);
    menu_MoreFlickrOptions->SetWordWrap(false);
    menu_MoreFlickrOptions->setFont(AppFont(8, true, true));
    menu_MoreFlickrOptions->SetFontColor(Colour(clHouseBlue));
    menu_MoreFlickrOptions->SetHotTrackInUse(true);
    menu_MoreFlickrOptions->SetHotTrackStyle(htsUnderline);
    menu_MoreFlickrOptions->SetRole(lrLink);
    menu_MoreFlickrOptions->setCursor(Qt::PointingHandCursor);
    menu_MoreFlickrOptions->setGeometry(Left, 316, Width, 16);
    connect(menu_MoreFlickrOptions, &TMyLabel::clicked, this, &TUploadSection::menu_MoreFlickrOptionsClick);
    label_FlickrOptionsText = MakeTextLabel(this, "label_FlickrOptionsText");
    label_FlickrOptionsText->SetCaption(QStringLiteral("Safety, Privacy, Content type"));
    label_FlickrOptionsText->SetTextMargin(0);
    label_FlickrOptionsText->SetFontColor(Colour(clHouseDarkGrey));
    label_FlickrOptionsText->setGeometry(Left, 332, Width, 14);

    CB_Replace = new QCheckBox(QStringLiteral("Replace"), this);
    CB_Replace->setObjectName(QStringLiteral("CB_Replace"));
    CB_Replace->setFont(AppFont(8, true));
    CB_Replace->setGeometry(Left, 350, 72, 18);
    CB_Replace->setEnabled(false);
    connect(CB_Replace, &QCheckBox::clicked, this, &TUploadSection::CB_ReplaceClick);
    label_ExistingPhotosReplace = MakeTextLabel(this, "label_ExistingPhotosReplace");
    label_ExistingPhotosReplace->SetCaption(QStringLiteral("existing photos with watermarked copies"));
    label_ExistingPhotosReplace->SetTextMargin(0);
    label_ExistingPhotosReplace->SetFontColor(Colour(clHouseDarkGrey));
    // Beside the box's own "Replace", on two lines: the sentence reads on.
    label_ExistingPhotosReplace->setGeometry(Left + 72, 352, Width - 72, 28);
    label_ExistingPhotosReplace->setEnabled(false);

    bt_UploadFlickr = new TMyLabel(this);
    bt_UploadFlickr->setObjectName(QStringLiteral("bt_UploadFlickr"));
    bt_UploadFlickr->SetCaption(QStringLiteral("Upload photos"));
    bt_UploadFlickr->setFont(AppFont(10, true));
    bt_UploadFlickr->SetFontColor(Qt::white);
    bt_UploadFlickr->SetColor(Colour(clHouseBlue));
    bt_UploadFlickr->SetAlignment(Qt::AlignHCenter);
    bt_UploadFlickr->SetBorderRadius(5);
    bt_UploadFlickr->SetBorderWidth(0);
    bt_UploadFlickr->SetHotTrackInUse(true);
    bt_UploadFlickr->setCursor(Qt::PointingHandCursor);
    // Centres the button in the section, which is the width plus a margin on both sides: (18 + 181
    // - 120) / 2 puts its left edge at 39.
    bt_UploadFlickr->setGeometry((Left * 2 + Width - 120) / 2, 384, 120, 30);
    connect(bt_UploadFlickr, &TMyLabel::clicked, this, &TUploadSection::bt_UploadFlickrClick);
}

void TUploadSection::BuildQuota()
{
    // Made without a parent, as it is shown outside this section; it belongs to nobody until it is
    // placed in another widget.
    panel_QuotaHolder = new QWidget;
    panel_QuotaHolder->setObjectName(QStringLiteral("panel_QuotaHolder"));
    auto *layout = new QHBoxLayout(panel_QuotaHolder);
    layout->setContentsMargins(0, 0, 4, 0);
    auto value = [this, layout](const char *name, const char *labelName, const QString &caption) {
        TMyLabel *label = MakeTextLabel(panel_QuotaHolder, labelName);
        label->SetCaption(caption);
        label->SetWordWrap(false);
        label->SetTextMargin(0);
        label->SetFontColor(Colour(clHouseDarkGrey));
        // Its own font: the panel sits inside the page's large header.
        label->setFont(AppFont(8));
        // The width is measured with the label's current font, so the font has to be set before
        // this line.
        label->setFixedSize(label->fontMetrics().horizontalAdvance(caption) + 6, 18);
        auto *edit = new QLineEdit(QStringLiteral("---"), panel_QuotaHolder);
        edit->setObjectName(QLatin1String(name));
        edit->setReadOnly(true);
        edit->setFrame(false);
        edit->setFocusPolicy(Qt::NoFocus);
        edit->setFixedSize(72, 18);
        edit->setFont(AppFont(8, true));
        QPalette pal = edit->palette();
        pal.setColor(QPalette::Text, Colour(clHouseBlue));
        pal.setColor(QPalette::Base, Qt::white);
        edit->setPalette(pal);
        layout->addWidget(label);
        layout->addWidget(edit);
        return edit;
    };
    LE_LeftMonth = value("LE_LeftMonth", "label_LeftMonth", QStringLiteral("Left the month:"));
    LE_ThisBatch = value("LE_ThisBatch", "label_ThisBatch", QStringLiteral("This batch:"));
    // An explicit hide keeps the panel hidden even when the widget around it is shown; it then
    // appears through the show call in Open.
    panel_QuotaHolder->hide();
}

// Fetches what the section needs from Flickr and reports whether that worked. A failure in any of
// the three steps shows the error dialog and returns false, before the quota panel is shown or the
// selection is touched.
bool TUploadSection::Open()
{
    CB_Replace->setEnabled(false);
    try {
        // Thrown rather than returned, so that a missing client ends in the same error dialog as a
        // failed call.
        if (!FFlickr)
            throw std::runtime_error("Nobody is signed in to Flickr");
        ShowQuota();
        LoadSetTable();
        UpdateReplaceOption();
    } catch (const std::exception &error) {
        FlickrBusy = false;
        QApplication::restoreOverrideCursor();
        ErrorDlg->SetKind(errFlickr);
        ErrorDlg->Detail = QString::fromUtf8(error.what());
        ErrorDlg->exec();
        return false;
    }
    UpdateBatchSize();
    panel_QuotaHolder->show();
    if (FGrid)
        FGrid->deselectAll();
    // A negative index stands for the whole selection. The call puts the captions back to their
    // single form and locks the empty editors even if the grid had nothing selected.
    MViewImageDeselect(-1);
    return true;
}

void TUploadSection::Close()
{
    panel_QuotaHolder->hide();
    // What was typed reaches the selected photos before they are deselected.
    MViewImageDeselect(-1);
    if (FGrid)
        FGrid->deselectAll();
    EnableMetaEditors(false);
}

// Returns quietly while another Flickr call is marked busy or without a client. Exceptions pass to
// the caller: Open reports them, EndRun ignores them.
void TUploadSection::ShowQuota()
{
    if (FlickrBusy || !FFlickr)
        return;
    const TWaitScope wait(&FlickrBusy);
    TFlickrPeople people(FFlickr, FFlickr->UserNSID);
    people.UpdateUploadStatus();
    // Zero switches "new set" off. A negative value is not counted down and leaves the link
    // usable, so it acts as no limit.
    SetsRemaining = people.GetSetsRemaining();
    const TFlickrBandWidth bandwidth = people.GetBandWidth();
    // Today's accounts may have no monthly limit: say so rather than a number.
    LE_LeftMonth->setText(bandwidth.MaxKb > 0 ? Mb(bandwidth.RemainingKb) : QStringLiteral("unlimited"));
}

// Needs a client, which Open has checked before; a failure leaves as an exception.
void TUploadSection::LoadSetTable()
{
    const TWaitScope wait;
    SetTable.Load(*FFlickr);
}

// Replacing is offered when the account is Pro and the batch came from Flickr out of this same
// account, because the run addresses the old photos by their Flickr IDs. When a condition fails
// the box is also unchecked, so a choice made earlier cannot carry over.
void TUploadSection::UpdateReplaceOption()
{
    TFlickrPeople people(FFlickr, FFlickr->UserNSID);
    IsPro = people.GetIsPro();
    const bool on = IsPro && FBatch->FromFlickr && FBatch->FlickrUserId == FFlickr->UserNSID;
    CB_Replace->setEnabled(on);
    label_ExistingPhotosReplace->setEnabled(on);
    if (!on)
        CB_Replace->setChecked(false);
}

// Returns false and changes nothing while a Flickr call is running. It does not set Loaded itself:
// the caller does so after a full read, so an exception halfway leads to a new read next time.
bool TUploadSection::LoadUploadDefaults()
{
    if (FlickrBusy)
        return false;
    const TWaitScope wait(&FlickrBusy);
    const std::unique_ptr<TFlickrPrefs> prefs = FFlickr->PrefsGet();
    UploadDefaults.ContentType = prefs->GetContentType();
    UploadDefaults.SafetyLevel = prefs->GetSafetyLevel();
    UploadDefaults.Privacy = prefs->GetPrivacy();
    UploadDefaults.Hidden = prefs->GetHidden();
    return true;
}

void TUploadSection::UpdateBatchSize()
{
    LE_ThisBatch->setText(Mb(FBatch->TotalSizeKB()));
}

void TUploadSection::ColourEditors(bool on)
{
    const QColor base = Colour(on ? clHouseInputYellow : clHouseLightGrey);
    for (QWidget *editor : {static_cast<QWidget *>(EB_Title), static_cast<QWidget *>(EB_Description),
                            static_cast<QWidget *>(EB_Tags), static_cast<QWidget *>(CB_Sets)}) {
        QPalette pal = editor->palette();
        // The same colour goes into several palette roles because line edit, text edit and combo
        // box do not all paint their background from the same one.
        pal.setColor(QPalette::Base, base);
        pal.setColor(QPalette::Button, base);
        pal.setColor(QPalette::Window, base);
        pal.setColor(QPalette::Text, Qt::black);
        editor->setPalette(pal);
        editor->setAutoFillBackground(true);
    }
    for (TMyPanel *frame : {panel_TitleBorder, panel_CBSetsBorder})
        frame->SetColor(base);
}

// Switching off also empties the editors and ends the entry of a new set name. Text that should
// reach the photos has to be committed first, as MViewImageDeselect does; clearing here stores
// nothing.
void TUploadSection::EnableMetaEditors(bool on)
{
    if (!on) {
        // Clearing the text edits fires textChanged. Without the flag the empty text would be
        // stored over the description and tags of a selected photo.
        FFilling = true;
        EB_Title->clear();
        EB_Description->clear();
        EB_Tags->clear();
        LB_SetList->clear();
        FFilling = false;
        SetSetBoxEditable(false);
        FillSetControls(QString());
    }
    for (QWidget *editor : {static_cast<QWidget *>(EB_Title), static_cast<QWidget *>(EB_Description),
                            static_cast<QWidget *>(EB_Tags), static_cast<QWidget *>(LB_SetList),
                            static_cast<QWidget *>(CB_Sets), static_cast<QWidget *>(menu_MoreFlickrOptions)})
        editor->setEnabled(on);
    ColourEditors(on);
    bt_NewSet->setEnabled(on && SetsRemaining != 0);
    // Title, description and tags remain editable when replacing. Sets and options are locked
    // because UploadOne sends neither for a replacement.
    if (on && CB_Replace->isChecked()) {
        for (QWidget *locked : {static_cast<QWidget *>(LB_SetList), static_cast<QWidget *>(CB_Sets),
                                static_cast<QWidget *>(menu_MoreFlickrOptions)})
            locked->setEnabled(false);
    }
}

// Thumbnails without a batch item are left out, so the result can be shorter than SelectedCount.
// The pointers lead to the batch's own items, so writing through them changes the batch.
QList<TBatchItem *> TUploadSection::SelectedItems() const
{
    QList<TBatchItem *> items;
    if (!FGrid)
        return items;
    for (int index : FGrid->selectedIndexes()) {
        if (TBatchItem *item = FBatch->GetItem(FGrid->imageID(index)))
            items << item;
    }
    return items;
}

int TUploadSection::SelectedCount() const
{
    return FGrid ? FGrid->selectedCount() : 0;
}

// Accepts a QLineEdit or a QPlainTextEdit; anything that is not the first is cast to the second
// unchecked. Don't call it while FFilling is already set, since it clears the flag at the end.
void TUploadSection::SetEditorText(QWidget *editor, const QString &text)
{
    FFilling = true;
    if (auto *line = qobject_cast<QLineEdit *>(editor))
        line->setText(text);
    else
        static_cast<QPlainTextEdit *>(editor)->setPlainText(text);
    FFilling = false;
}

// The count already includes the photo just selected, so more than one means several.
void TUploadSection::MViewImageSelect(int index)
{
    ShowPhotoMeta(SelectedCount() > 1, index, true);
}

void TUploadSection::MViewImageDeselect(int index)
{
    // Everything is being deselected: what was typed goes to the photos
    // still selected, then the editors empty.
    if (index < 0) {
        CommitPendingAdditions();
        for (TMyLabel *label : {label_Title, label_Descr, label_Tags})
            label->SetCaptionIndex(capOne);
        EnableMetaEditors(false);
        return;
    }
    // Here the count still includes the photo that is leaving, hence the higher limit. With three
    // selected, two remain and the form for several stays; with two selected, one remains and its
    // own data is shown.
    ShowPhotoMeta(SelectedCount() > 2, index, false);
}

// Brings captions, editors and set controls in line with the selection after one photo joined or
// left it. `index` is that photo, and `selecting` says which of the two happened.
void TUploadSection::ShowPhotoMeta(bool several, int index, bool selecting)
{
    for (TMyLabel *label : {label_Title, label_Descr, label_Tags})
        label->SetCaptionIndex(several ? capSeveral : capOne);
    // The saved list belongs to the selection that was there when Replace was checked, so it must
    // not be restored onto another one.
    SavedSetList.clear();
    CommitPendingAdditions();
    // Several photos have no common text to show, so the editors start blank and what is typed
    // counts as a new title or as an addition.
    if (several) {
        for (QWidget *editor : {static_cast<QWidget *>(EB_Title), static_cast<QWidget *>(EB_Description),
                                static_cast<QWidget *>(EB_Tags)})
            SetEditorText(editor, QString());
        FillSetControls(QString());
        EnableMetaEditors(true);
        return;
    }
    const QList<int> selected = FGrid ? FGrid->selectedIndexes() : QList<int>();
    int shown = -1;
    if (selecting && !selected.isEmpty()) {
        shown = selected.first();
    } else if (!selecting) {
        // Looks from the end for a selected photo other than the one leaving, which the grid still
        // lists. With 2 and 5 selected and 5 leaving, 5 is skipped and 2 is shown. If none is
        // found, `shown` stays -1 and the editors are locked.
        for (int i = int(selected.size()) - 1; i >= 0 && shown < 0; --i)
            if (selected.at(i) != index)
                shown = selected.at(i);
    }
    TBatchItem *item = shown >= 0 ? FBatch->GetItem(FGrid->imageID(shown)) : nullptr;
    if (!item) {
        EnableMetaEditors(false);
        return;
    }
    TBatchFlickrInfo &info = item->FlickrInfo;
    // The file name is written into the photo's data and not just displayed, so it is uploaded as
    // the title even if the user leaves it alone. The last extension alone is dropped:
    // "beach.old.jpg" gives "beach.old".
    if (info.Title.isEmpty())
        info.Title = QFileInfo(item->CurFile).completeBaseName();
    SetEditorText(EB_Title, info.Title);
    SetEditorText(EB_Description, info.Description);
    SetEditorText(EB_Tags, info.Tags);
    FillSetControls(CB_Replace->isChecked() ? info.SetTitle : info.Sets);
    EnableMetaEditors(true);
}

// Splits the titles between the two controls: chosen ones go to the list, the rest of the set
// table to the box. A title is thus offered in one place and cannot be picked twice.
void TUploadSection::FillSetControls(const QString &setList)
{
    LB_SetList->clear();
    const QStringList chosen = SetListTitles(setList);
    // Without marks when replacing, as LB_SetListClick removes nothing in that mode.
    const bool marks = !CB_Replace->isChecked();
    for (const QString &title : chosen) {
        auto *row = new QListWidgetItem(marks ? RemoveMark() : QIcon(), title, LB_SetList);
        row->setSizeHint(QSize(Width - 2, RowHeight));
    }
    CB_Sets->clear();
    // Row 0 must be the placeholder; MoveChosenSet refuses that row and the handlers return to it.
    CB_Sets->addItem(SetPlaceholder);
    for (const QString &title : SetTable.Titles())
        if (!chosen.contains(title))
            CB_Sets->addItem(title);
    CB_Sets->setCurrentIndex(0);
}

// Adds the waiting description and tags to each selected photo. Titles are not handled here
// because EB_TitleChange stores them at once. The selection must still be the one the text was
// typed for, so call this before deselecting.
void TUploadSection::CommitPendingAdditions()
{
    if (SelectedCount() > 1) {
        for (TBatchItem *item : SelectedItems()) {
            for (auto [pending, target] : {std::pair{&PendingDescription, &item->FlickrInfo.Description},
                                           std::pair{&PendingTags, &item->FlickrInfo.Tags}}) {
                if (pending->isEmpty())
                    continue;
                // A line break separates old from new text: "red" with the addition "blue" becomes
                // "red" and "blue" on two lines. UploadOne later turns the break in tags into a
                // space.
                if (!target->isEmpty())
                    target->append(QLatin1Char('\n'));
                target->append(*pending);
            }
        }
    }
    // Emptied even when fewer than two photos are selected, and so that a second call does not add
    // the same text again.
    PendingDescription.clear();
    PendingTags.clear();
}

QStringList TUploadSection::ChosenSets() const
{
    QStringList titles;
    for (int i = 0; i < LB_SetList->count(); ++i)
        titles << LB_SetList->item(i)->text();
    return titles;
}

// The list as shown becomes the set list of each selected photo; it replaces what the photo held
// before and is not merged with it.
void TUploadSection::StoreChosenSets()
{
    const QString sets = SetListText(ChosenSets());
    for (TBatchItem *item : SelectedItems())
        item->FlickrInfo.Sets = sets;
}

void TUploadSection::EB_TitleChange()
{
    for (TBatchItem *item : SelectedItems())
        item->FlickrInfo.Title = EB_Title->text();
}

void TUploadSection::EB_DescriptionChange()
{
    StoreEditedText(EB_Description, PendingDescription, &TBatchFlickrInfo::Description);
}

void TUploadSection::EB_TagsChange()
{
    StoreEditedText(EB_Tags, PendingTags, &TBatchFlickrInfo::Tags);
}

// One photo takes the text as typed; with several selected it waits as an
// addition to each of them, committed when the selection changes or the run
// starts.
void TUploadSection::StoreEditedText(const QPlainTextEdit *edit, QString &pending, QString TBatchFlickrInfo::*field)
{
    if (FFilling)
        return;
    if (SelectedCount() > 1) {
        // The signal carries no difference, so the whole text is taken over on each change.
        // Appending here would repeat it with every key.
        pending = edit->toPlainText();
        return;
    }
    for (TBatchItem *item : SelectedItems())
        item->FlickrInfo.*field = edit->toPlainText();
    // With one photo the text is already stored; anything left waiting would be added to a later
    // selection.
    pending.clear();
}

// Expects an index counted with the placeholder in row 0, and ignores that row as well as indexes
// out of range. The title leaves the box as it enters the list.
void TUploadSection::MoveChosenSet(int comboIndex)
{
    if (comboIndex <= 0 || comboIndex >= CB_Sets->count())
        return;
    const QString title = CB_Sets->itemText(comboIndex);
    CB_Sets->removeItem(comboIndex);
    auto *row = new QListWidgetItem(RemoveMark(), title, LB_SetList);
    row->setSizeHint(QSize(Width - 2, RowHeight));
}

// The placeholder is no choice, so it leaves the list while the list is open.
void TUploadSection::CB_SetsDropDown()
{
    if (FSetBoxEditable)
        SetSetBoxEditable(false);
    // The flag records that row numbers are now one lower than usual, until RestoreSetPlaceholder
    // puts the row back.
    if (CB_Sets->count() > 0 && CB_Sets->itemText(0) == SetPlaceholder) {
        CB_Sets->removeItem(0);
        FPlaceholderOut = true;
    }
}

// Reached directly when a set is chosen and again through the queued CloseUp. The flag makes the
// second call do nothing, while a list closed without a choice is restored by the queued call
// alone.
void TUploadSection::RestoreSetPlaceholder()
{
    if (!FPlaceholderOut)
        return;
    FPlaceholderOut = false;
    CB_Sets->insertItem(0, SetPlaceholder);
    CB_Sets->setCurrentIndex(0);
}

// Example: with the placeholder out, the list shows "Alps" and "Beach", and choosing "Beach"
// reports 1. Once the placeholder is back, "Beach" is row 2, so the index is raised by one before
// the set is moved. While a new name is being typed this handler stays out, and CB_SetsEnter does
// the work.
void TUploadSection::CB_SetsCloseUp(int index)
{
    if (FSetBoxEditable)
        return;
    if (FPlaceholderOut) {
        // The row was counted in the list shown without the placeholder.
        RestoreSetPlaceholder();
        ++index;
    }
    MoveChosenSet(index);
    CB_Sets->setCurrentIndex(0);
    panel_CBSetsBorder->setFocus();
    StoreChosenSets();
}

void TUploadSection::SetSetBoxEditable(bool editable)
{
    FSetBoxEditable = editable;
    CB_Sets->setEditable(editable);
    if (editable) {
        // Enter must not let the box add the typed name to its own rows; CB_SetsEnter puts it into
        // the list of chosen sets instead.
        CB_Sets->setInsertPolicy(QComboBox::NoInsert);
        CB_Sets->lineEdit()->clear();
        CB_Sets->lineEdit()->setPlaceholderText(NewSetPrompt);
        // Qt makes a new line edit each time the box becomes editable, so prompt and filter have
        // to be set up again on every entry.
        CB_Sets->lineEdit()->installEventFilter(this);
    } else {
        CB_Sets->setCurrentIndex(0);
    }
}

void TUploadSection::bt_NewSetClick()
{
    if (!bt_NewSet->isEnabled())
        return;
    SetSetBoxEditable(true);
    CB_Sets->setFocus();
}

void TUploadSection::CB_SetsEnter()
{
    // Read first, because ending the edit mode below resets the box and the typed text is lost.
    const QString title = CB_Sets->currentText().trimmed();
    // An empty name or one already chosen adds nothing.
    if (!title.isEmpty() && LB_SetList->findItems(title, Qt::MatchExactly).isEmpty()) {
        auto *row = new QListWidgetItem(RemoveMark(), title, LB_SetList);
        row->setSizeHint(QSize(Width - 2, RowHeight));
        // A name already in the table is an existing set and uses up nothing. A new one enters the
        // table and counts against the remaining sets: with 1 left, the count drops to 0 and the
        // link is disabled.
        if (!SetTable.Find(title)) {
            SetTable.AddTyped(title);
            if (SetsRemaining > 0)
                --SetsRemaining;
            bt_NewSet->setEnabled(SetsRemaining != 0);
        }
    }
    SetSetBoxEditable(false);
    // The typed name may be one the box already offers. It now stands in the list of chosen sets,
    // so its row is taken out here; the test for above 0 spares the placeholder.
    const int placed = CB_Sets->findText(title);
    if (placed > 0)
        CB_Sets->removeItem(placed);
    StoreChosenSets();
}

void TUploadSection::CB_SetsEscape()
{
    SetSetBoxEditable(false);
    StoreChosenSets();
}

void TUploadSection::LB_SetListClick(const QPoint &pos)
{
    panel_SetListBorder->setFocus();
    QListWidgetItem *row = LB_SetList->itemAt(pos);
    if (row && pos.x() < MarkWidth && !CB_Replace->isChecked()) {
        const QString title = row->text();
        // Deleting a list item also takes it out of its list, so the title has to be copied
        // before.
        delete row;
        // Goes to the end of the box; the next FillSetControls puts the sets back in table order.
        CB_Sets->addItem(title);
        StoreChosenSets();
    }
    LB_SetList->clearSelection();
}

bool TUploadSection::ReplaceMode() const
{
    return CB_Replace->isEnabled() && CB_Replace->isChecked();
}

// Switches the set controls between the chosen sets and the set title kept for replacing. The
// photos' stored sets are not written here, so checking the box does not lose them.
void TUploadSection::CB_ReplaceClick()
{
    if (CB_Replace->isChecked()) {
        // Taken before FillSetControls overwrites the list, so that unchecking can show it again.
        SavedSetList = SetListText(ChosenSets());
        const QList<TBatchItem *> items = SelectedItems();
        FillSetControls(items.size() == 1 ? items.first()->FlickrInfo.SetTitle : QString());
        for (QWidget *locked : {static_cast<QWidget *>(menu_MoreFlickrOptions), static_cast<QWidget *>(CB_Sets),
                                static_cast<QWidget *>(LB_SetList)})
            locked->setEnabled(false);
        bt_NewSet->hide();
    } else {
        FillSetControls(SavedSetList);
        const bool editing = SelectedCount() > 0;
        for (QWidget *editor : {static_cast<QWidget *>(EB_Title), static_cast<QWidget *>(EB_Description),
                                static_cast<QWidget *>(EB_Tags), static_cast<QWidget *>(menu_MoreFlickrOptions),
                                static_cast<QWidget *>(CB_Sets), static_cast<QWidget *>(LB_SetList)})
            editor->setEnabled(editing);
        bt_NewSet->show();
    }
    setFocus();
}

// The account's defaults are fetched at the first use and kept until Loaded is cleared. The dialog
// then works on a copy, and accepting it writes the values to the selected photos.
void TUploadSection::menu_MoreFlickrOptionsClick()
{
    if (!UploadDefaults.Loaded) {
        try {
            if (!LoadUploadDefaults())
                return;
            UploadDefaults.Loaded = true;
        } catch (const std::exception &error) {
            UploadDefaults.Loaded = false;
            FlickrBusy = false;
            ErrorDlg->SetKind(errFlickr);
            ErrorDlg->Detail = QString::fromUtf8(error.what());
            ErrorDlg->exec();
            return;
        }
    }
    const QList<TBatchItem *> items = SelectedItems();
    // A local copy, so that cancelling the dialog leaves the photos as they were.
    TFlickrUploadOptions current = UploadDefaults;
    // The dialog starts from a photo's own options when exactly one is selected. With several it
    // starts from the defaults, even if some of them have options of their own, and accepting
    // overwrites those.
    if (items.size() == 1 && items.first()->HasOwnOptions) {
        const TBatchItem *item = items.first();
        current.ContentType = item->ContentType;
        current.SafetyLevel = item->SafetyLevel;
        current.Privacy = item->Privacy;
        current.Hidden = item->Hidden;
    }
    TFlickrAdvOptDialog dialog(window());
    dialog.Current = &current;
    dialog.Defaults = &UploadDefaults;
    dialog.label_WhoSeePhoto->SetCaptionIndex(items.size() > 1 ? 1 : 0);
    if (dialog.exec() != QDialog::Accepted)
        return;
    for (TBatchItem *item : items) {
        item->ContentType = current.ContentType;
        item->SafetyLevel = current.SafetyLevel;
        item->Privacy = current.Privacy;
        item->Hidden = current.Hidden;
        item->HasOwnOptions = true;
    }
}

bool TUploadSection::eventFilter(QObject *watched, QEvent *event)
{
    // Consumed after handling, so the list does not process the release as well.
    if (watched == LB_SetList->viewport() && event->type() == QEvent::MouseButtonRelease) {
        LB_SetListClick(static_cast<QMouseEvent *>(event)->position().toPoint());
        return true;
    }
    // In edit mode the keys go to the line edit inside the box, otherwise to the box itself, so
    // both are watched. The flag is tested first because a box that is not editable has no line
    // edit.
    const bool setBox = watched == CB_Sets || (FSetBoxEditable && watched == CB_Sets->lineEdit());
    if (setBox && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (FSetBoxEditable && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
            CB_SetsEnter();
            return true;
        }
        if (FSetBoxEditable && key == Qt::Key_Escape) {
            CB_SetsEscape();
            return true;
        }
        // Enter on the closed box takes the row reached with the arrow keys, just like a choice in
        // the open list; on the placeholder row nothing is moved.
        if (!FSetBoxEditable && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
            CB_SetsCloseUp(CB_Sets->currentIndex());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Just records the count, since it can be called from the upload thread, where widgets must not be
// touched; WaitForTransfer moves the bar. CurrentUploadKB is 0 outside a file transfer, so the
// later metadata calls are not counted as file bytes.
void TUploadSection::UploadProgress(bool sending, qint64 count)
{
    if (sending && CurrentUploadKB != 0)
        FSentBytes = count;
}

// Can be called on the upload thread or on the window's. From the upload thread it just leaves the
// values behind the mutex, and the polling loop shows them in its next round.
void TUploadSection::FlickrWait(int seconds, const QString &why)
{
    {
        // The inner block releases the lock before ShowWait is called, which takes the same mutex;
        // holding it longer would block this thread on itself.
        std::lock_guard lock(FWaitMutex);
        FWaitSeconds = seconds;
        FWaitWhy = why;
    }
    // The set calls run on this thread: the window keeps painting and its
    // Cancel ends the wait.
    if (QThread::currentThread() == thread()) {
        ShowWait();
        QApplication::processEvents();
        if (Cancelled())
            FFlickr->CancelWaits();
    }
}

void TUploadSection::ShowWait()
{
    if (!ProgressDlg)
        return;
    std::lock_guard lock(FWaitMutex);
    ProgressDlg->SetWait(FWaitSeconds, FWaitWhy);
}

void TUploadSection::FileStep()
{
    // The range is given once when a phase starts; later calls pass 0 in its place and just the
    // position.
    ProgressDlg->SetFileProgress(++FFileStep, 0);
    QApplication::processEvents();
}

// The dialog's result changes when its click is handled, so code that waits for Cancel has to let
// events run. Without a dialog there is nothing to cancel.
bool TUploadSection::Cancelled() const
{
    return ProgressDlg && ProgressDlg->ModalResult() == TFlickrProgressDlg::mrCancel;
}

void TUploadSection::bt_UploadFlickrClick()
{
    // The progress dialog doubles as the sign that a run is going on. Events are handled during a
    // run, so a second click could otherwise start another one inside it.
    if (!FGrid || FGrid->imageCount() == 0 || !FFlickr || ProgressDlg)
        return;
    // Has to happen before the photos are read for sending, and before select all changes which
    // photos the waiting text would go to.
    CommitPendingAdditions();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (OnRunning)
        OnRunning(true);
    // With nothing selected the whole grid is selected and uploaded.
    if (FGrid->selectedCount() == 0)
        OnSelectAll();
    FlickrBusy = true;

    ProgressDlg = new TFlickrProgressDlg(window());
    ProgressDlg->label_Top->SetCaptionIndex(1);
    ProgressDlg->show();
    CentreProgressDialog();
    QApplication::processEvents();
    // Taken once, after a possible select all, so the run keeps to this list whatever happens to
    // the selection. The items must stay in the batch until the run ends.
    const QList<TBatchItem *> items = SelectedItems();
    ProgressDlg->SetTotalProgress(0, int(items.size()));
    FFlickr->OnWork = [this](HttpClient *, TFlickr::TWorkMode mode, qint64 count) {
        UploadProgress(mode == TFlickr::TWorkMode::Writing, count);
    };
    FFlickr->OnWait = [this](int seconds, const QString &why) { FlickrWait(seconds, why); };
    FFlickr->AllowWaits();

    QStringList ids;
    bool stopped = false;
    // Whatever fails below, the run ends in order: dialog gone, window
    // enabled, the client free again.
    try {
        for (int k = 0; k < items.size() && !stopped; ++k)
            stopped = !UploadOne(items.at(k), k, ids);
    } catch (const std::exception &error) {
        stopped = true;
        ShowPlainMessage(QString::fromUtf8(error.what()));
    }
    // Runs after success, stop and exception alike, and before OnUploaded, so that the handler
    // finds the dialog closed and the section ready for another run.
    EndRun();
    // A stopped run (Cancel, or a failure the user did not retry) ends
    // without the end dialog; a finished one shows it even when Flickr
    // named none of the photos.
    if (!stopped && OnUploaded)
        OnUploaded(ids.join(QLatin1Char(',')));
}

void TUploadSection::CentreProgressDialog()
{
    if (ProgressDlg)
        ProgressDlg->move(PicHolder->mapToGlobal(PicHolder->rect().center()) - ProgressDlg->rect().center());
}

void TUploadSection::EndRun()
{
    // The handlers lead back to this object and its progress dialog, so they are detached before
    // the dialog is deleted.
    FFlickr->OnWork = nullptr;
    FFlickr->OnWait = nullptr;
    FFlickr->AllowWaits();
    delete ProgressDlg;
    ProgressDlg = nullptr;
    // Must be cleared before ShowQuota, which returns without doing anything while the flag is
    // set.
    FlickrBusy = false;
    try {
        ShowQuota();
    } catch (const std::exception &) {
        // The quota shown stays as it was; the upload itself is done.
    }
    UpdateBatchSize();
    QApplication::restoreOverrideCursor();
    if (OnRunning)
        OnRunning(false);
}

// Polls the thread so that the window can paint and react while a file is sent. Returns the
// thread's result, where 0 means success to UploadOne.
int TUploadSection::WaitForTransfer(TFlickrUploadThread &thread)
{
    // Reset before the start, or the bar would begin at the count of the previous file.
    FSentBytes = 0;
    thread.start();
    const qint64 fileBytes = qint64(CurrentUploadKB) * 1024;
    while (!thread.wait(WaitStepMs)) {
        // A file of 300 KB counts 307200 bytes. Until that many are sent the bar follows the
        // count; after that the dialog shows that it is waiting for the answer. With a size of 0
        // neither is shown.
        if (CurrentUploadKB != 0 && FSentBytes >= fileBytes)
            ProgressDlg->SetFileWaiting();
        else if (CurrentUploadKB != 0)
            ProgressDlg->SetFileProgress(int(FSentBytes), 0);
        ShowWait();
        // Cancelling does not leave the loop: the thread object lives in the caller's scope and
        // must not be destroyed while it runs. The loop goes on until the thread has ended, and
        // may repeat both calls on the way.
        if (Cancelled()) {
            thread.Abandon();
            FFlickr->CancelWaits();
        }
        QApplication::processEvents();
    }
    return thread.ReturnValue();
}

// Above the progress dialog while a run shows it.
void TUploadSection::ShowPlainMessage(const QString &text)
{
    QMessageBox::warning(ProgressDlg ? static_cast<QWidget *>(ProgressDlg) : window(),
                         QApplication::applicationDisplayName(), text);
}

// The progress dialog holds the window, and with it the message dialog that
// belongs to the window: it steps aside while the question is open.
int TUploadSection::AskAboutFailure(const QString &error)
{
    ProgressDlg->hide();
    ErrorDlg->SetKind(errUpload);
    ErrorDlg->Detail = error;
    const int answer = ErrorDlg->exec();
    ProgressDlg->show();
    return answer;
}

// Sends one photo with its metadata and sets, asking the user after each failure. True means go on
// with the next photo, also when this one was skipped with "Not now"; false ends the run. The ID
// is added to `ids` if Flickr gave one.
bool TUploadSection::UploadOne(TBatchItem *item, int done, QStringList &ids)
{
    const TBatchFlickrInfo &info = item->FlickrInfo;
    const bool replacing = ReplaceMode();
    TFlickrUploadJob job;
    job.Title = info.Title;
    job.Description = info.Description;
    // Line breaks separate tags like spaces do.
    job.Tags = QString(info.Tags).replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (replacing) {
        job.IsReplace = true;
        job.PhotoId = info.FlickrId;
    } else {
        // HasOwnOptions goes along so that the job can tell values chosen for this photo from
        // fields nobody has set.
        job.SetOptions(item->HasOwnOptions, item->ContentType, item->SafetyLevel, item->Privacy, item->Hidden);
    }
    std::unique_ptr<TFlickrPhoto> photo;
    // The copy that carries the rights lives while the photo is sent; it
    // is made again the same for "Try again".
    const QTemporaryDir sending;
    // Kept across "Try again": a photo that may have arrived is looked for,
    // and a ticket asked about, before anything is sent again.
    TFlickrSendState sendState;
    for (;;) {
        const Imaging::Status prepared = FileToSend(item->CurFile, FBatch->Rights, sending.path(), job.FileName);
        // Warnings are logged and do not stop the upload; an error does.
        for (const QString &warning : prepared.warnings)
            qWarning("%s", qPrintable(warning));
        QString error = sending.isValid() ? prepared.error : sending.errorString();
        if (error.isEmpty()) {
            CurrentUploadKB = std::max(0, TBatch::FileSizeKB(job.FileName));
            // The range is at least 1, so a file whose size is reported as 0 does not give the bar
            // an empty range.
            ProgressDlg->SetFileProgress(0, std::max(1, CurrentUploadKB * 1024));
            TFlickrUploadThread thread(FFlickr, job, RetryPolicy, sendState);
            const int failed = WaitForTransfer(thread);
            // Copied out before the thread object goes out of scope, as the next attempt creates a
            // new thread and continues from this state.
            sendState = thread.State();
            CurrentUploadKB = 0;
            if (!failed) {
                photo = thread.TakePhoto();
                // A sent photo no longer counts as unsaved work, even if the metadata or set calls
                // below fail.
                item->Unsaved = false;
                break;
            }
            error = thread.Error();
        }
        const int answer = AskAboutFailure(error);
        // The photo keeps its unsaved mark, and the total bar does not move for it.
        if (answer == answerNotNow)
            return true;
        if (answer != answerTryAgain)
            return false;
    }

    ProgressDlg->SetTotalProgress(done + 1, 0);
    FFileStep = 0;
    ProgressDlg->SetFileProgress(0, MetaSteps);
    QApplication::processEvents();
    if (!photo->Id().isEmpty())
        ids << photo->Id();
    if (replacing) {
        // The stored picture addresses are rewritten with the secrets the photo has now, since
        // replacing the file changes them.
        item->FlickrInfo.ThumbURL = photo->WithCurrentSecrets(info.ThumbURL);
        item->FlickrInfo.SourceURL = photo->WithCurrentSecrets(info.SourceURL);
        // The file has already been replaced at this point, so a failure here is shown and the run
        // goes on. If the first call fails, the tags are not sent.
        try {
            photo->MetaSet(job.Title, job.Description);
            FileStep();
            photo->TagsSet(job.Tags);
            FileStep();
        } catch (const std::exception &error) {
            ShowPlainMessage(QStringLiteral("FlickrPhoto.MetaSet() or FlickrPhoto.TagsSet() failed\n\n")
                             + QString::fromUtf8(error.what()));
        }
    } else {
        // Errors come back through the callback with the title of the set concerned and are shown
        // there, so they do not count as a failed upload.
        SetTable.AddPhoto(
            *FFlickr, photo->Id(), SetListTitles(info.Sets),
            [this](const QString &title, const QString &error) {
                ShowPlainMessage(QStringLiteral("FlickrPhoto.PhotosetAddPhoto() failed\n\n%1: %2").arg(title, error));
            },
            [this] { FileStep(); });
    }
    // Cancel takes effect once the photo in hand is complete.
    return !Cancelled();
}
