// Self
#include "pages/importedit/frm_importedit.h"

// Qt
#include <QApplication>
#include <QCheckBox>
#include <QDragEnterEvent>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QThreadPool>
#include <QVBoxLayout>

// Local
#include "batch/batch.h"
#include "batch/batchhistory.h"
#include "batch/editsteps.h"
#include "batch/omconfig.h"
#include "batch/photofolder.h"
#include "controls/myhintwnd.h"
#include "controls/mylabel.h"
#include "controls/mypanel.h"
#include "controls/tcolor.h"
#include "kit/appstyle.h"
#include "kit/batchundo.h"
#include "kit/flickrsession.h"
#include "kit/frm_statbar.h"
#include "pages/importedit/flickrimporter.h"
#include "pages/importedit/importglyphs.h"
#include "pages/importedit/importwidgets.h"
#include "pages/importedit/photoedit.h"
#include "pages/importedit/photorun.h"
#include "pages/importedit/resizepanel.h"
#include "pages/importedit/rubberband.h"
#include "platform/imaging/imagefile.h"
#include "platform/shell/folderlisting.h"
#include "platform/shell/shownpath.h"
#include "widgets/mview.h"

namespace {

// The page's choices are kept under these keys in the config's "common" section. A renamed key
// leaves the stored value unread, so the default passed to ReadString applies again.
const QString CommonSection = QStringLiteral("common");
const QString LastLoadPathKey = QStringLiteral("LastLoadPath");
const QString SubfoldersKey = QStringLiteral("AddSubfolders");
const QString FileNamesKey = QStringLiteral("ShowFileNames");

constexpr int ToolsMenuWidth = 216;
constexpr int CaptionBarHeight = 26;
// A click on the caption strip under a thumbnail counts for the thumbnail.
constexpr int CaptionStripReach = 16;
// Height of the caption strip under a thumbnail. The file name line below it takes one pixel less,
// and both have to fit into the 32 pixel gap that Repaint sets between the cells.
constexpr int StripHeight = 15;

QColor Col(TColor color)
{
    return TColorToQColor(color);
}

} // namespace

// Photos are held twice under one id: as items in FBatch and as cells in MView. Adding and editing
// go through FRun, whose callbacks bring results back to both sides, while FUndo records the
// changes between Begin and End. FImporter drives the same grid and batch for Flickr listings,
// during which FBatch->Browsing is set and most handlers here take a different path. The config
// may be null, so settings are read and written only behind a check.
TFrame_ImportEdit::TFrame_ImportEdit(TOMConfig *config, TFrame_StatBar *statBar, TBatch *batch, QWidget *parent)
    : QFrame(parent), FConfig(config), FStatBar(statBar), FBatch(batch), FRun(new TPhotoRun(this)),
      FImporter(new TFlickrImporter(this, batch, statBar)), FUndo(nullptr)
{
    setObjectName(QStringLiteral("frm_ImportEdit"));
    setFont(AppFont(8, true));
    SetWhiteBackground(this);

    // Grid and undo come before the menus are built, because the resize panel is handed the grid
    // and the calls to Repaint and SetImportState below refresh the undo entries through FUndo.
    MView = new ::MView(this);
    MView->setObjectName(QStringLiteral("MView"));
    MView->setSelectionColor(Col(clHousePink));
    MView->setThumbnailBorderColor(Col(clHouseLightGrey));
    FBand = new TRubberBand(MView);
    FUndo = new TBatchUndo(batch, MView, this);
    if (config)
        FUndo->ReadLimits(*config);
    // A listing being browsed is no batch of photos to undo in.
    FUndo->AddBusyCheck([this] { return IsBusy() || FBatch->Browsing; });

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    BuildToolsMenu();
    BuildImporter();
    layout->addWidget(panel_ToolsMenuHolder);
    layout->addWidget(panel_Importer, 1);
    ApplyColors();
    connect(FUndo, &TBatchUndo::PhotosChanged, this, &TFrame_ImportEdit::PhotosChangedByUndo);
    connect(FUndo, &TBatchUndo::Changed, this, &TFrame_ImportEdit::UpdateUndoEntries);

    // Drawing, mouse and description handlers are set once for the life of the page. The
    // selection, click and key handlers are a separate set, bound again by BindGridEvents on every
    // Repaint.
    MView->setOwnerEvents({
        [this](QPainter &painter, int index, const QRect &cell) { MViewImageDraw(painter, index, cell); },
        [this](QMouseEvent *event) { MViewMouseDown(event); },
        [this](QMouseEvent *event) { MViewMouseMove(event); },
        [this](QMouseEvent *event) { MViewMouseUp(event); },
        [this](int index) { return MViewDescribe(index); },
    });
    Repaint();

    OpenDlg = new QFileDialog(this, QStringLiteral("Add files from computer"));
    OpenDlg->setObjectName(QStringLiteral("OpenDlg"));
    OpenDlg->setFileMode(QFileDialog::ExistingFiles);
    OpenDlg->setAcceptMode(QFileDialog::AcceptOpen);
    OpenDlg->setNameFilter(QStringLiteral("Known graphic files (%1)").arg(Imaging::photoFilePatterns().join(u' ')));

    // State 0 empties grid, batch and listing, so it needs the finished widgets. The page then
    // stays disabled and hidden until its owner enables and shows it.
    SetImportState(0);
    setEnabled(false);
    hide();
}

TFrame_ImportEdit::~TFrame_ImportEdit()
{
    // A run still going has set the wait cursor, and its closing callback can no longer be relied
    // on to take it back. Override cursors are stacked for the whole application, so one left
    // behind would outlive this page.
    if (FRun->IsRunning()) {
        FRun->Stop();
        QApplication::restoreOverrideCursor();
    }
}

void TFrame_ImportEdit::BuildToolsMenu()
{
    panel_ToolsMenuHolder = MakePanel(this, "panel_ToolsMenuHolder");
    panel_ToolsMenuHolder->setFixedWidth(ToolsMenuWidth);
    QVBoxLayout *layout = StackIn(panel_ToolsMenuHolder, 8, 6);

    BuildAddFilesPanel();
    layout->addWidget(panel_AddFiles);

    menu_RotateCCW = MakeMenuEntry(panel_ToolsMenuHolder, "menu_RotateCCW", QStringLiteral("Rotate CCW"),
                                   TGlyph::RotateCCW);
    menu_RotateCW = MakeMenuEntry(panel_ToolsMenuHolder, "menu_RotateCW", QStringLiteral("Rotate CW"),
                                  TGlyph::RotateCW);
    connect(menu_RotateCCW, &TMyLabel::clicked, this, &TFrame_ImportEdit::menu_RotateCCWClick);
    connect(menu_RotateCW, &TMyLabel::clicked, this, &TFrame_ImportEdit::menu_RotateCWClick);
    layout->addWidget(menu_RotateCCW);
    layout->addWidget(menu_RotateCW);

    panel_Resize = new TResizePanel(MView, panel_ToolsMenuHolder);
    // The panel only works out the rule. The resize itself takes the same road as the rotations,
    // through RunEdit, and so gets the same undo step and failure list.
    connect(panel_Resize, &TResizePanel::ResizeRequested, this,
            [this](const TResizeRule &rule) { RunEdit(TPhotoEdit::Resize, rule); });
    layout->addWidget(panel_Resize);
    BuildUndoEntries(layout);

    CHK_FileNames = new QCheckBox(QStringLiteral("show file names"), panel_ToolsMenuHolder);
    CHK_FileNames->setObjectName(QStringLiteral("CHK_FileNames"));
    // Only a stored "0" switches the names off. A missing key, a missing config or some other
    // value leaves them on.
    CHK_FileNames->setChecked(!FConfig || FConfig->ReadString(FileNamesKey, QStringLiteral("1"), CommonSection) != u'0');
    // Connected after the stored value is set, so restoring it does not fire CHK_FileNamesClick,
    // which would write the setting straight back.
    connect(CHK_FileNames, &QCheckBox::toggled, this, &TFrame_ImportEdit::CHK_FileNamesClick);
    layout->addWidget(CHK_FileNames);

    box_Hint = new TMyHintWnd(panel_ToolsMenuHolder);
    box_Hint->setObjectName(QStringLiteral("box_Hint"));
    box_Hint->SetAutoSize(true);
    box_Hint->SetBorderRadius(5);
    box_Hint->SetBorderWidth(10);
    box_Hint->SetBorderStyle(Qt::NoPen);
    box_Hint->SetLinkColor(Col(clHouseBlue));
    box_Hint->SetResIdList({QStringLiteral("HINT_P11"), QStringLiteral("HINT_P12")});
    layout->addWidget(box_Hint);
    layout->addStretch(1);
}

void TFrame_ImportEdit::BuildUndoEntries(QVBoxLayout *layout)
{
    menu_Undo = MakeMenuEntry(panel_ToolsMenuHolder, "menu_Undo", QStringLiteral("Undo"), TGlyph::Undo);
    menu_Redo = MakeMenuEntry(panel_ToolsMenuHolder, "menu_Redo", QStringLiteral("Redo"), TGlyph::Redo);
    connect(menu_Undo, &TMyLabel::clicked, this, &TFrame_ImportEdit::menu_UndoClick);
    connect(menu_Redo, &TMyLabel::clicked, this, &TFrame_ImportEdit::menu_RedoClick);
    // Side by side: the column has no height to spare below the resize panel.
    auto *row = new QHBoxLayout;
    row->setSpacing(4);
    row->addWidget(menu_Undo);
    row->addWidget(menu_Redo);
    layout->addLayout(row);
}

void TFrame_ImportEdit::BuildAddFilesPanel()
{
    panel_AddFiles = MakePanel(panel_ToolsMenuHolder, "panel_AddFiles");
    QVBoxLayout *layout = StackIn(panel_AddFiles);
    menu_AddFiles = MakeMenuEntry(panel_AddFiles, "menu_AddFiles", QStringLiteral("Add Files"), TGlyph::AddFiles);
    // This entry is the heading of the group and has no click handler, so it keeps the plain arrow
    // instead of a cursor that promises a command.
    menu_AddFiles->setCursor(Qt::ArrowCursor);
    menu_fromComputer = MakeMenuEntry(panel_AddFiles, "menu_fromComputer", QStringLiteral("from computer"),
                                      TGlyph::Computer);
    menu_fromFlickr = MakeMenuEntry(panel_AddFiles, "menu_fromFlickr", QStringLiteral("from Flickr"),
                                    TGlyph::Flickr);
    menu_fromFolder = MakeMenuEntry(panel_AddFiles, "menu_fromFolder", QStringLiteral("a whole folder"),
                                    TGlyph::Computer);
    CHK_Subfolders = new QCheckBox(QStringLiteral("include subfolders"), panel_AddFiles);
    CHK_Subfolders->setObjectName(QStringLiteral("CHK_Subfolders"));
    // On unless "0" is stored, as with the file names. The box has no handler of its own: its
    // state is read when a scan starts and saved only when a folder is chosen through the menu.
    CHK_Subfolders->setChecked(!FConfig || FConfig->ReadString(SubfoldersKey, QStringLiteral("1"), CommonSection) != u'0');
    connect(menu_fromComputer, &TMyLabel::clicked, this, &TFrame_ImportEdit::menu_fromComputerClick);
    connect(menu_fromFolder, &TMyLabel::clicked, this, &TFrame_ImportEdit::menu_fromFolderClick);
    connect(menu_fromFlickr, &TMyLabel::clicked, this, &TFrame_ImportEdit::menu_fromFlickrClick);
    layout->addWidget(menu_AddFiles);
    layout->addWidget(menu_fromComputer);
    layout->addWidget(menu_fromFolder);
    layout->addWidget(CHK_Subfolders);
    layout->addWidget(menu_fromFlickr);
}

void TFrame_ImportEdit::BuildImporter()
{
    panel_Importer = MakePanel(this, "panel_Importer");
    QVBoxLayout *layout = StackIn(panel_Importer, 5, 5);

    label_ImpHeader = MakeTextLabel(panel_Importer, "label_ImpHeader");
    label_ImpHeader->SetWordWrap(false);
    // ShowImportState picks between these by index: 0 for photos from the computer (state 1), 1
    // for the other states.
    label_ImpHeader->SetCaptions({QStringLiteral("Imported images"), QStringLiteral("Import images from Flickr")});
    label_ImpHeader->SetCaptionIndex(0);
    label_ImpHeader->setFont(QFont(QStringLiteral("Arial"), 16));
    label_ImpHeader->SetTextMargin(2);
    label_ImpHeader->setFixedHeight(32);
    layout->addWidget(label_ImpHeader);

    panel_PicHolder = MakePanel(panel_Importer, "panel_PicHolder");
    panel_PicHolder->SetBorderStyle(Qt::SolidLine);
    panel_PicHolder->SetBorderColor(Col(clSilver));
    panel_PicHolder->SetBorderWidth(1);
    QVBoxLayout *holder = StackIn(panel_PicHolder);
    BuildPicHolderCaption();
    holder->addWidget(panel_PicHolderCaption);
    // The grid takes all the height the caption bar above and the selection bar below leave over.
    // Repaint puts it into this panel again each time the page is shown.
    holder->addWidget(MView, 1);

    panel_ImpSelBtHolder = MakePanel(panel_PicHolder, "panel_ImpSelBtHolder");
    panel_ImpSelBtHolder->SetParentColor(false);
    panel_ImpSelBtHolder->setFixedHeight(34);
    auto *bottom = new QHBoxLayout(panel_ImpSelBtHolder);
    bottom->setContentsMargins(8, 4, 8, 4);
    label_ImgSelAmount = MakeTextLabel(panel_ImpSelBtHolder, "label_ImgSelAmount");
    label_ImgSelAmount->SetCaptions({QStringLiteral("Images selected: "), QString()});
    label_ImgSelAmount->setFont(QFont(QStringLiteral("Arial"), 9));
    bt_BeginImport = MakePageButton(panel_ImpSelBtHolder, "bt_BeginImport", QStringLiteral("Import selected images to computer"));
    bt_BeginImport->SetDisabledColor(QColor(0xCD, 0xCD, 0xCD));
    bt_BeginImport->SetDisabledColorInUse(true);
    bt_BeginImport->setFixedHeight(24);
    connect(bt_BeginImport, &TMyLabel::clicked, this, &TFrame_ImportEdit::bt_BeginImportClick);
    bottom->addWidget(label_ImgSelAmount, 1);
    bottom->addWidget(bt_BeginImport);
    holder->addWidget(panel_ImpSelBtHolder);
    layout->addWidget(panel_PicHolder, 1);

    panel_AddFileInfo = MakePanel(panel_Importer, "panel_AddFileInfo");
    QVBoxLayout *info = StackIn(panel_AddFileInfo, 20);
    label_AddInfoDragAndDrop = MakeTextLabel(panel_AddFileInfo, "label_AddInfoDragAndDrop");
    label_AddInfoDragAndDrop->SetCaption(
        QStringLiteral("Drag photos here to get started\nor use Add Files menu on the left"));
    label_AddInfoDragAndDrop->SetAlignment(Qt::AlignHCenter);
    label_AddInfoDragAndDrop->setFont(AppFont(16));
    info->addWidget(label_AddInfoDragAndDrop);
    layout->addWidget(panel_AddFileInfo, 1);
}

void TFrame_ImportEdit::BuildPicHolderCaption()
{
    panel_PicHolderCaption = MakePanel(panel_PicHolder, "panel_PicHolderCaption");
    panel_PicHolderCaption->SetParentColor(false);
    panel_PicHolderCaption->setFixedHeight(CaptionBarHeight);
    auto *layout = new QHBoxLayout(panel_PicHolderCaption);
    layout->setContentsMargins(6, 0, 6, 0);
    layout->setSpacing(4);

    panel_PageUpCtrlHolder = MakePanel(panel_PicHolderCaption, "panel_PageUpCtrlHolder");
    auto *paging = new QHBoxLayout(panel_PageUpCtrlHolder);
    paging->setContentsMargins(0, 0, 0, 0);
    paging->setSpacing(3);
    bt_Prev = MakePagingButton(panel_PageUpCtrlHolder, "bt_Prev", TGlyph::Previous);
    bt_Next = MakePagingButton(panel_PageUpCtrlHolder, "bt_Next", TGlyph::Next);
    bt_Up = MakePagingButton(panel_PageUpCtrlHolder, "bt_Up", TGlyph::Up);
    bt_Prev->setAccessibleName(QStringLiteral("Previous page"));
    bt_Next->setAccessibleName(QStringLiteral("Next page"));
    bt_Up->setAccessibleName(QStringLiteral("Up to the account"));
    // The paging buttons start disabled, since there is no listing yet that they could move
    // through.
    for (TMyLabel *button : {bt_Prev, bt_Next, bt_Up}) {
        button->setEnabled(false);
        button->setCursor(Qt::PointingHandCursor);
        paging->addWidget(button);
    }
    bt_Prev->setToolTip(QStringLiteral("Previous page"));
    bt_Next->setToolTip(QStringLiteral("Next page"));
    bt_Up->setToolTip(QStringLiteral("Back to your sets and photos"));
    connect(bt_Prev, &TMyLabel::clicked, this, &TFrame_ImportEdit::bt_PrevClick);
    connect(bt_Next, &TMyLabel::clicked, this, &TFrame_ImportEdit::bt_NextClick);
    connect(bt_Up, &TMyLabel::clicked, this, &TFrame_ImportEdit::bt_UpClick);
    layout->addWidget(panel_PageUpCtrlHolder);

    label_FilesAndSets = MakeTextLabel(panel_PicHolderCaption, "label_FilesAndSets");
    label_FilesAndSets->SetWordWrap(false);
    // The order matters, because ShowImportState sets these by index: 0 for state 1, 1 on entering
    // a listing and 2 for state 4.
    label_FilesAndSets->SetCaptions({QStringLiteral("Files from your computer"), QStringLiteral("Your sets and photos"),
                                     QStringLiteral("Your imported photos"), QStringLiteral("Set: ")});
    label_FilesAndSets->SetCaptionIndex(0);
    label_FilesAndSets->setFont(QFont(QStringLiteral("Arial"), 9, QFont::Bold));
    label_FilesAndSets->SetTextMargin(2);
    layout->addWidget(label_FilesAndSets, 1);

    bt_SelectAll = MakePageButton(panel_PicHolderCaption, "bt_SelectAll", QString());
    // The caption is also the button's state. bt_SelectAllClick reads the index to decide what to
    // do: 0 selects all, 1 deselects.
    bt_SelectAll->SetCaptions({QStringLiteral("Select All"), QStringLiteral("Deselect")});
    bt_SelectAll->SetCaptionIndex(0);
    bt_SelectAll->setToolTip(QStringLiteral("Hotkey: CTRL + A"));
    bt_SelectAll->setFixedSize(78, 19);
    connect(bt_SelectAll, &TMyLabel::clicked, this, &TFrame_ImportEdit::bt_SelectAllClick);
    layout->addWidget(bt_SelectAll);
}

// Reaches into widgets of both halves of the page, so it can run only after BuildToolsMenu and
// BuildImporter have created them.
void TFrame_ImportEdit::ApplyColors()
{
    for (TMyLabel *header : {menu_AddFiles, menu_RotateCCW, menu_RotateCW, menu_Undo, menu_Redo})
        header->SetColor(Col(clHouseLightGrey));
    menu_AddFiles->SetFontColor(Col(clHouseDarkGrey));
    for (TMyPanel *bar : {panel_PicHolderCaption, panel_ImpSelBtHolder})
        bar->SetColor(Col(clHouseLightGrey));
    for (TMyLabel *text : {label_ImpHeader, label_ImgSelAmount, label_AddInfoDragAndDrop})
        text->SetFontColor(Col(clHouseDarkGrey));
    label_FilesAndSets->SetFontColor(Col(clHouseBlue));
    box_Hint->SetColor(Col(clHouseHintYellow));
}

// ---- page states ----

void TFrame_ImportEdit::Repaint()
{
    // Puts the grid in its place and sets flow, gaps and handlers anew each time, so settings it
    // had before do not carry over. The selection is dropped too, which is why the edit tools are
    // switched off below.
    MView->placeIn(panel_PicHolder, 1);
    // Read after the commands on the left and "Select All" above it.
    QWidget::setTabOrder(bt_SelectAll, MView);
    MView->setFlow(::MView::Flow::Columns);
    MView->setGaps(32, 32);
    BindGridEvents();
    MView->deselectAll();
    MView->viewport()->update();
    EnableEditTools(false);
    if (MView->isVisible())
        MView->setFocus();
}

void TFrame_ImportEdit::BindGridEvents()
{
    MView->setUserEvents({
        [this](int index) { MViewImageSelect(index); },
        [this](int index) { MViewImageDeselect(index); },
        [this](QPoint pos) { MViewClick(pos); },
        [this](QKeyEvent *event) { MViewKeyDown(event); },
        [this](QKeyEvent *event) { MViewKeyUp(event); },
    });
}

void TFrame_ImportEdit::showEvent(QShowEvent *event)
{
    QFrame::showEvent(event);
    // A spontaneous show comes from the window system, for example when a minimised window is
    // restored. Repaint would then cost the user the selection, so it runs only when the program
    // itself shows the page.
    if (!event->spontaneous())
        Repaint();
}

// State 0 really empties the page: grid, batch and any Flickr listing go. Where the photos must
// stay within reach of undo, ShowImportState(0) is called instead, which changes only what is
// visible. For the other states the two do the same.
void TFrame_ImportEdit::SetImportState(int state)
{
    ShowImportState(state);
    if (state == 0) {
        MView->clear();
        FBatch->Clear();
        FImporter->DropListing();
    }
}

// Sets the widgets for a state without touching photos: 0 is the empty page, 1 photos from the
// computer, 2 a Flickr listing, 4 imported photos. State 3 hides "Select All" and is treated as a
// stay within the listing, as the caption test below shows.
void TFrame_ImportEdit::ShowImportState(int state)
{
    const bool empty = state == 0;
    panel_PicHolder->setVisible(!empty);
    panel_AddFileInfo->setVisible(empty);
    label_ImpHeader->setVisible(!empty);
    label_ImpHeader->SetCaptionIndex(state == 1 ? 0 : 1);
    panel_ImpSelBtHolder->setVisible(state == 2);
    panel_PageUpCtrlHolder->setVisible(state == 2);
    bt_SelectAll->setVisible(state != 3);
    if (state == 0 || state == 1 || state == 4)
        box_Hint->SetResIdIndex(empty ? 0 : 1);
    // Every change of state starts with the edit tools off. Callers that still have a selection
    // switch them on again afterwards, as PhotosChangedByUndo does.
    EnableEditTools(false);
    EnableAddFromComputer(state == 0 || state == 1);
    // Flickr commands wait for a signed-in account.
    menu_fromFlickr->setEnabled(empty && FlickrLoggedIn);
    if (state == 1 || state == 4) {
        bt_SelectAll->SetCaptionIndex(0);
        label_FilesAndSets->SetCaptionIndex(state == 1 ? 0 : 2);
    } else if (state == 2 && ImportState != 2 && ImportState != 3) {
        // Reached only when the listing is newly entered. Moving within state 2 or coming back
        // from 3 leaves the caption as it stands, so a caption set meanwhile is not overwritten.
        label_FilesAndSets->SetCaptionIndex(1);
        FImporter->UpdateMarkCount();
    }
    if (empty)
        ShowResizePanel(false);
    MView->setEnabled(true);
    // Stored last, because the test for a newly entered listing above needs the state the page is
    // coming from.
    ImportState = state;
}

void TFrame_ImportEdit::EnableEditTools(bool enable)
{
    // A run going on keeps the tools off whatever the selection does.
    enable = enable && !IsBusy();
    for (TMyLabel *entry : {menu_RotateCCW, menu_RotateCW, panel_Resize->menu_Resize}) {
        entry->setEnabled(enable);
        SetUnderline(entry, enable);
    }
    panel_Resize->Reset(enable);
    // Refreshed whichever way the tools go: undo depends on the busy check given to FUndo in the
    // constructor, and calls to this method mark the points where a run starts or ends.
    UpdateUndoEntries();
}

void TFrame_ImportEdit::ShowResizePanel(bool open)
{
    panel_Resize->Show(open);
}

// Work is either a photo run or a folder scan. Scans are counted rather than flagged, because
// folders can be dropped while an earlier scan is still going, and the page is free only when the
// last one has reported.
bool TFrame_ImportEdit::IsBusy() const
{
    return FRun->IsRunning() || FFolderScans > 0;
}

void TFrame_ImportEdit::EnableAddFromComputer(bool enable)
{
    menu_fromComputer->setEnabled(enable);
    menu_fromFolder->setEnabled(enable);
}

void TFrame_ImportEdit::StopWork()
{
    if (!FRun->IsRunning())
        return;
    // Stopped first, so that no further photo is applied while the undo step is being closed. The
    // empty title given to EndRun below keeps the failure box from opening over work that was cut
    // short.
    FRun->Stop();
    // The photos done before the stop stay a step that can be undone.
    FUndo->End();
    EndRun(QString());
}

// ---- undo and redo ----

void TFrame_ImportEdit::menu_UndoClick()
{
    FUndo->Undo();
}

void TFrame_ImportEdit::menu_RedoClick()
{
    FUndo->Redo();
}

void TFrame_ImportEdit::UpdateUndoEntries()
{
    // With a step to name, the tooltip puts the keys in brackets: "Resize" and "Ctrl+Z" give
    // "Resize (Ctrl+Z)". Without one, the keys stand alone.
    const auto update = [](TMyLabel *entry, bool enable, const QString &step, const QString &keys) {
        entry->setEnabled(enable);
        SetUnderline(entry, enable);
        entry->setToolTip(step.isEmpty() ? keys : QStringLiteral("%1 (%2)").arg(step, keys));
    };
    update(menu_Undo, FUndo->CanUndo(), FUndo->UndoText(), QStringLiteral("Ctrl+Z"));
    update(menu_Redo, FUndo->CanRedo(), FUndo->RedoText(), QStringLiteral("Ctrl+Shift+Z, Ctrl+Y"));
}

// Undoing an addition can empty the grid and redoing it can fill it again, so the page state
// follows the cell count. ShowImportState is used because SetImportState(0) would clear the batch.
// Caption and tools are then worked out afresh from the selection that is left.
void TFrame_ImportEdit::PhotosChangedByUndo()
{
    if (MView->imageCount() == 0 && ImportState != 0)
        ShowImportState(0);
    else if (MView->imageCount() > 0 && ImportState == 0)
        ShowImportState(1);
    SetSelectAllCaption(MView->imageCount() > 0 && MView->selectedCount() == MView->imageCount());
    EnableEditTools(MView->selectedCount() > 0);
}

// ---- adding photos ----

void TFrame_ImportEdit::menu_fromComputerClick()
{
    if (IsBusy())
        return;
    // Off while the dialog is open. It comes back at the end only if the grid is still empty and
    // no run has begun, because a listing would replace the batch.
    menu_fromFlickr->setEnabled(false);
    const QString pictures = TOMConfig::GetPicturesFolder();
    QString folder = FConfig ? FConfig->ReadString(LastLoadPathKey, pictures, CommonSection) : pictures;
    // The remembered folder may have been deleted or be on a drive that is no longer there.
    if (!QDir(folder).exists())
        folder = pictures;
    OpenDlg->setDirectory(folder);
    OpenDlg->selectFile(QString());
    FBatch->Browsing = false;
    FBatch->FromFlickr = false;
    if (OpenDlg->exec() == QDialog::Accepted) {
        const QStringList files = OpenDlg->selectedFiles();
        if (!files.isEmpty() && FConfig) {
            // A setting that cannot be written costs only a warning. The chosen files are added
            // all the same.
            try {
                FConfig->WriteString(LastLoadPathKey, QFileInfo(files.first()).absolutePath() + u'/', CommonSection);
            } catch (const EConfigError &error) {
                QMessageBox::warning(this, QApplication::applicationDisplayName(), QString::fromUtf8(error.what()));
            }
        }
        AddFiles(files);
    }
    if (MView->imageCount() == 0 && !IsBusy())
        menu_fromFlickr->setEnabled(FlickrLoggedIn);
    if (MView->isVisible())
        MView->setFocus();
}

void TFrame_ImportEdit::menu_fromFolderClick()
{
    if (IsBusy())
        return;
    const QString pictures = TOMConfig::GetPicturesFolder();
    QString start = FConfig ? FConfig->ReadString(LastLoadPathKey, pictures, CommonSection) : pictures;
    if (!QDir(start).exists())
        start = pictures;
    const QString folder = QFileDialog::getExistingDirectory(this, QStringLiteral("Add a folder"), start);
    if (folder.isEmpty())
        return;
    // Both values share one try block, so a failure on the path also skips the subfolder setting.
    // The folder is scanned either way.
    try {
        if (FConfig) {
            FConfig->WriteString(LastLoadPathKey, QDir(folder).absolutePath() + u'/', CommonSection);
            FConfig->WriteString(SubfoldersKey, CHK_Subfolders->isChecked() ? QStringLiteral("1") : QStringLiteral("0"),
                                 CommonSection);
        }
    } catch (const EConfigError &error) {
        QMessageBox::warning(this, QApplication::applicationDisplayName(), QString::fromUtf8(error.what()));
    }
    AddFolders({folder});
}

// Scans the folders on a worker thread, then hands what was found to AddFiles on the page's own
// thread. It does not check IsBusy: scans may overlap each other or a photo run, and AddFiles
// queues their files if a run is going. A listing being browsed blocks it, since files would mix
// with the Flickr entries.
void TFrame_ImportEdit::AddFolders(const QStringList &folders)
{
    if (folders.isEmpty() || !FBatch || FBatch->Browsing)
        return;
    FBatch->FromFlickr = false;
    menu_fromFlickr->setEnabled(false);
    EnableAddFromComputer(false);
    FStatBar->SetProcess(TFrame_StatBar::psLoading);
    FStatBar->ShowNote(QStringLiteral("Looking for photos in %1…").arg(shownPath(folders.first())));
    // Counted up here and down in the queued callback. Both happen on the page's thread, so the
    // counter needs no lock.
    ++FFolderScans;
    // Read before the worker starts, because widgets may be used only on the GUI thread. A later
    // click on the box does not change a scan under way.
    const bool recursive = CHK_Subfolders->isChecked();
    // Telling photos by their content reads the start of every file: on a
    // worker, so that a folder of thousands keeps the window painting.
    QThreadPool::globalInstance()->start([this, folders, recursive] {
        TFolderPhotos found;
        for (const QString &folder : folders)
            FindFolderPhotos(folder, recursive, QString(), found);
        // The queued call moves the result from the worker to the thread of the page. Everything
        // inside may therefore touch widgets and the batch.
        QMetaObject::invokeMethod(
            this,
            [this, found] {
                // Has to come before the next line, since IsBusy reads the counter. With two scans
                // going, the first to finish leaves 1, and the add commands stay off until the
                // second reports.
                --FFolderScans;
                EnableAddFromComputer((ImportState == 0 || ImportState == 1) && !IsBusy());
                // Photos whose names are not UTF-8 are read through links
                // the listing keeps.
                if (found.Listing->hasLinks())
                    FFolderLinks.append(found.Listing);
                // Nothing to add, so no run will follow to report or to tidy up. The note goes out
                // here, with unreadable places taking precedence over the skipped count, and the
                // Flickr entry returns if the grid is empty.
                if (found.Files.isEmpty()) {
                    FStatBar->ShowNote(found.Unread.isEmpty() ? SkippedNote(0, found.Skipped)
                                                              : found.Unread.join(u' '));
                    if (MView->imageCount() == 0)
                        menu_fromFlickr->setEnabled(FlickrLoggedIn);
                    return;
                }
                AddFiles(found.Files, found.Skipped);
                // Added after AddFiles, which clears the failure list when it starts a run. Put in
                // earlier, these entries would be lost before EndRun could show them.
                FFailures += found.Unread;
            },
            Qt::QueuedConnection);
    });
}

// Sorts a drop into folders, files with a photo extension and the rest. Each of the rest gets its
// own box, which has to be closed before the next entry is looked at. Folders go through the
// background scan and files straight to AddFiles.
void TFrame_ImportEdit::DropFiles(const QStringList &files)
{
    // A Flickr listing is no batch of photos yet: files would mix with it.
    if (FBatch->Browsing)
        return;
    QStringList known, folders;
    const QStringList patterns = Imaging::photoFilePatterns();
    for (const QString &file : files) {
        if (QFileInfo(file).isDir()) {
            folders.append(file);
            continue;
        }
        // Compared in lower case, so "Beach.JPG" is looked up as "*.jpg". A name without an
        // extension counts as unknown.
        const QString suffix = QFileInfo(file).suffix().toLower();
        if (!suffix.isEmpty() && patterns.contains(QStringLiteral("*.") + suffix)) {
            known.append(file);
            continue;
        }
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Unknown file extension"), shownPath(file), QMessageBox::Ok,
                        this);
        box.setObjectName(QStringLiteral("UnknownExtensionBox"));
        box.exec();
    }
    window()->raise();
    window()->activateWindow();
    // The scan only starts here and reports later through the event loop, so the files dropped
    // beside the folders go first. Photos the scan finds while their run is going wait in
    // FPendingDrops.
    AddFolders(folders);
    if (known.isEmpty())
        return;
    menu_fromFlickr->setEnabled(false);
    AddFiles(known);
}

void TFrame_ImportEdit::dragEnterEvent(QDragEnterEvent *event)
{
    // Anything with URLs may enter. Local paths are picked out in dropEvent and extensions are
    // checked in DropFiles.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void TFrame_ImportEdit::dropEvent(QDropEvent *event)
{
    QStringList files;
    // URLs that are not local files, such as an image dragged from a web page, are left out
    // silently.
    for (const QUrl &url : event->mimeData()->urls())
        if (url.isLocalFile())
            files.append(url.toLocalFile());
    event->acceptProposedAction();
    // The drag ends first: the boxes and the run must not hold up the
    // program the files came from.
    QMetaObject::invokeMethod(this, [this, files] { DropFiles(files); }, Qt::QueuedConnection);
}

// Drops duplicates, then loads a thumbnail for each remaining file through FRun and enters the
// results one at a time in ApplyAddedPhoto. The third callback closes the undo step, reports, and
// starts the next round if files arrived meanwhile. notPhotos is the number a folder scan has
// already turned away; it is only passed on to the note.
void TFrame_ImportEdit::AddFiles(const QStringList &files, int notPhotos)
{
    if (files.isEmpty() || !FBatch)
        return;
    // Files that arrive while photos are being worked on wait for the run.
    if (FRun->IsRunning()) {
        FPendingDrops += files;
        FPendingNotPhotos += notPhotos;
        return;
    }
    const QStringList fresh = FilesNotInBatch(files);
    // Counts files already in the batch together with repeats in this call: of 5 files, 2 in the
    // batch and 1 named twice leave 2 fresh and 3 skipped.
    const int skipped = int(files.size() - fresh.size());
    if (fresh.isEmpty()) {
        FStatBar->ShowNote(SkippedNote(skipped, notPhotos));
        return;
    }
    if (FBatch->IsEmpty())
        FBatch->NewBatch(QString());
    FBatch->Browsing = false;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    FStatBar->SetProcess(TFrame_StatBar::psLoading);
    FStatBar->ShowBar();
    SetImportState(1);
    // Must follow SetImportState(1), which switches these commands on. They stay off until the run
    // has ended.
    EnableAddFromComputer(false);
    MView->deselectAll();
    FFailures.clear();
    // Opens one undo step for the whole round, so ten added photos go away with one undo. Each
    // path that ends a run has to match it with End, which StopWork does for a stopped one.
    FUndo->Begin(QStringLiteral("Add photos"));
    // Taken here and copied into the work, which then carries only a path and a size and never
    // reaches for the grid.
    const QSize box = MView->cellSize();
    FRun->Start(
        int(fresh.size()),
        [fresh, box](int index, TPhotoResult &) -> TPhotoRun::TWork {
            const QString path = fresh.at(index);
            return [path, box]() -> TPhotoResult {
                const Imaging::ImageResult thumb = Imaging::loadThumbnail(path, box);
                // No picture by its content: left out without a word. A
                // file that cannot be read is a failure with its reason.
                if (!thumb.ok() && thumb.notAnImage)
                    return {};
                // There are three outcomes: a thumbnail with the photo's full size, an error text,
                // or the empty result returned above for files that are no picture.
                // ApplyAddedPhoto tells them apart.
                return {thumb.image, thumb.fullSize, {}, thumb.error, {}};
            };
        },
        [this, fresh](int index, const TPhotoResult &result) {
            ApplyAddedPhoto(fresh.at(index), result);
            // Counts files dealt with, not photos added, so the bar reaches the end even when some
            // are left out: index 0 of 4 files shows 1 of 4.
            FStatBar->SetProgress(index + 1, int(fresh.size()));
        },
        [this, skipped, notPhotos] {
            FUndo->End();
            MView->deselectAll();
            // Comes before the note below, because EndRun hides the bar and would take a note
            // shown earlier with it.
            EndRun(QStringLiteral("These files could not be read and were left out:"));
            if (skipped > 0 || notPhotos > 0)
                FStatBar->ShowNote(SkippedNote(skipped, notPhotos));
            EnableAddFromComputer(ImportState == 1);
            // Photos removed before may still come back by undo.
            if (MView->imageCount() == 0)
                ShowImportState(0);
            // Each added photo was scrolled into view, which leaves the grid at its end. The user
            // is taken back to the first one.
            MView->verticalScrollBar()->setValue(0);
            if (!FPendingDrops.isEmpty())
                AddFiles(std::exchange(FPendingDrops, {}), std::exchange(FPendingNotPhotos, 0));
        });
}

// A file already in the batch, or named twice in one go, is added once.
QStringList TFrame_ImportEdit::FilesNotInBatch(const QStringList &files) const
{
    QStringList fresh;
    QStringList seen;
    for (const QString &file : files) {
        // Used for comparing only; the name is passed on as it came. "/photos/./a.jpg" and
        // "/photos/a.jpg" count as one file, while a symbolic link and its target count as two,
        // because links are not resolved.
        const QString path = QDir::cleanPath(QFileInfo(file).absoluteFilePath());
        if (seen.contains(path) || IsInBatch(path))
            continue;
        seen << path;
        fresh << file;
    }
    return fresh;
}

// Expects an absolute path already cleaned by cleanPath. It compares with OrigFile, not the
// working copy, so a photo that was rotated or resized is still recognised when its source is
// added again.
bool TFrame_ImportEdit::IsInBatch(const QString &path) const
{
    for (const TBatchItem *item : FBatch->Items)
        if (item && QDir::cleanPath(QFileInfo(item->OrigFile).absoluteFilePath()) == path)
            return true;
    return false;
}

// Joins up to two sentences, with singular and plural kept apart: 2 skipped and 1 not a photo give
// "2 files already in the batch were skipped; 1 file that is not a photo was skipped".
QString TFrame_ImportEdit::SkippedNote(int skipped, int notPhotos)
{
    QStringList notes;
    if (skipped > 0 || notPhotos == 0)
        notes << (skipped == 1 ? QStringLiteral("1 file already in the batch was skipped")
                               : QStringLiteral("%1 files already in the batch were skipped").arg(skipped));
    if (notPhotos > 0)
        notes << (notPhotos == 1 ? QStringLiteral("1 file that is not a photo was skipped")
                                 : QStringLiteral("%1 files that are not photos were skipped").arg(notPhotos));
    return notes.join(QStringLiteral("; "));
}

// An error is kept for the box at the end of the run, and a result without error or thumbnail is
// no picture and is dropped silently. Otherwise batch, undo step and grid each get the photo,
// linked by the item's id.
void TFrame_ImportEdit::ApplyAddedPhoto(const QString &path, const TPhotoResult &result)
{
    if (!result.Ok()) {
        FFailures.append(result.Error);
        return;
    }
    if (result.Thumbnail.isNull())
        return;
    // The batch comes first because it gives out the id. If it takes no item, no cell is added
    // either, so grid and batch stay in step.
    TBatchItem *item = FBatch->AddFile(path);
    if (!item)
        return;
    FUndo->AddedPhoto(item->ID);
    const int index = MView->appendImage();
    MView->setImageID(index, item->ID);
    MView->setImage(index, result.Thumbnail, result.FullSize);
    MView->scrollIntoView(index);
    // New photos arrive unselected, so an edit started later does not reach photos the user never
    // picked.
    MView->removeFromSelection(index);
}

// ---- rotate and resize ----

void TFrame_ImportEdit::menu_RotateCCWClick()
{
    RunEdit(TPhotoEdit::RotateCCW, {});
}

void TFrame_ImportEdit::menu_RotateCWClick()
{
    RunEdit(TPhotoEdit::RotateCW, {});
}

// Runs one edit over the selected photos as a single undo step. PrepareEdit builds the work for
// each photo and ApplyEditedPhoto takes over the result. The busy check matters because a second
// run would share the failure list and the undo step with the first.
void TFrame_ImportEdit::RunEdit(TPhotoEdit edit, const TResizeRule &rule)
{
    if (IsBusy() || MView->selectedCount() == 0)
        return;
    // The run holds ids, not cell positions. ApplyEditedPhoto looks the cell up again by id when
    // the result arrives.
    QList<int> ids;
    for (int index : MView->selectedIndexes())
        ids.append(MView->imageID(index));
    QApplication::setOverrideCursor(Qt::WaitCursor);
    FStatBar->SetProcess(edit == TPhotoEdit::Resize ? TFrame_StatBar::psResizing : TFrame_StatBar::psRotating);
    FStatBar->ShowBar();
    EnableEditTools(false);
    EnableAddFromComputer(false);
    FFailures.clear();
    FUndo->Begin(edit == TPhotoEdit::Resize     ? QStringLiteral("Resize")
                 : edit == TPhotoEdit::RotateCW ? QStringLiteral("Rotate CW")
                                                : QStringLiteral("Rotate CCW"));
    // Fixed once for the whole run, so every photo gets the same rule and thumbnail size even if
    // the panel or the grid changes meanwhile.
    const TEditRequest request{edit, rule, MView->cellSize()};
    FRun->Start(
        int(ids.size()),
        [this, ids, request](int index, TPhotoResult &skipped) {
            return PrepareEdit(*FBatch, *MView, ids.at(index), request, skipped);
        },
        [this, ids](int index, const TPhotoResult &result) {
            ApplyEditedPhoto(ids.at(index), result);
            FStatBar->SetProgress(index + 1, int(ids.size()));
        },
        [this] {
            FUndo->End();
            EndRun(QStringLiteral("These photos could not be changed and were left as they were:"));
            EnableAddFromComputer(ImportState == 1);
            EnableEditTools(MView->selectedCount() > 0);
            // Files that arrived during the edit are added now. std::exchange empties both queues
            // while handing them over, so nothing is added twice and later arrivals start from
            // empty lists.
            if (!FPendingDrops.isEmpty())
                AddFiles(std::exchange(FPendingDrops, {}), std::exchange(FPendingNotPhotos, 0));
        });
}

// Makes an edit's result the photo's current file. The undo step has to accept it first; if it
// does not, or the photo has left the batch, the written file is removed and the item stays as it
// was. A failure on one photo does not stop the others.
void TFrame_ImportEdit::ApplyEditedPhoto(int id, const TPhotoResult &result)
{
    TBatchItem *item = FBatch->GetItem(id);
    QString error = result.Error;
    // The state passed to PutResult is the one before the edit, so this call has to come before
    // the item's file fields are changed below. If PutResult fails without giving a reason, the
    // line below supplies one.
    if (result.Ok() && item && !FUndo->PutResult(id, TPhotoState::Of(*item), result.Written, result.File, &error)
        && error.isEmpty())
        error = QStringLiteral("Could not write \"%1\".").arg(shownPath(result.File));
    // Also catches a photo that is no longer in the batch. That case adds nothing to the failure
    // list unless there is an error text.
    if (!error.isEmpty() || !item) {
        if (!result.Written.isEmpty())
            QFile::remove(result.Written);
        if (!error.isEmpty())
            FFailures.append(error);
        return;
    }
    // Only the working and current files move on. OrigFile keeps naming the source, which the
    // duplicate check and the file name under the thumbnail rely on.
    item->WorkFile = result.File;
    item->CurFile = result.File;
    item->Unsaved = true;
    const int index = MView->indexOfImageID(id);
    MView->setCurrentImage(index);
    MView->scrollIntoView(index);
    MView->setImage(index, result.Thumbnail, result.FullSize);
}

// The orderly end of every run, also of one stopped half-way.
void TFrame_ImportEdit::EndRun(const QString &failureTitle)
{
    MView->viewport()->update();
    FStatBar->HideBar(true);
    // Undoes the one setOverrideCursor made when the run started. The cursors are stacked, so a
    // second call for the same run could take away a cursor set elsewhere.
    QApplication::restoreOverrideCursor();
    if (MView->isVisible())
        MView->setFocus();
    // With no title the list is kept but not shown. The next run clears it before it starts.
    if (FFailures.isEmpty() || failureTitle.isEmpty())
        return;
    QMessageBox box(QMessageBox::Warning, QApplication::applicationDisplayName(), failureTitle, QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("SkippedPhotosBox"));
    box.setInformativeText(FFailures.join(u'\n'));
    // Cleared before the box opens, because exec runs an event loop in which a queued call, such
    // as a finished folder scan, can reach the list again. The text for the box has already been
    // copied.
    FFailures.clear();
    box.exec();
}

// ---- resize panel ----

void TFrame_ImportEdit::menu_ResizeClick()
{
    // This and the handlers below pass on to the resize panel, which holds the fields. The resize
    // comes back through its ResizeRequested signal and ends in RunEdit.
    panel_Resize->menu_ResizeClick();
}

void TFrame_ImportEdit::CB_ResizePresetChange()
{
    panel_Resize->CB_ResizePresetChange();
}

void TFrame_ImportEdit::LE_WidthChange()
{
    panel_Resize->LE_WidthChange();
}

void TFrame_ImportEdit::LE_HeightChange()
{
    panel_Resize->LE_HeightChange();
}

void TFrame_ImportEdit::bt_ResizeConfirmClick()
{
    panel_Resize->bt_ResizeConfirmClick();
}

void TFrame_ImportEdit::CB_ResizeModeChange()
{
    panel_Resize->CB_ResizeModeChange();
}

// ---- selection and commands ----

void TFrame_ImportEdit::SetSelectAllCaption(bool allSelected)
{
    bt_SelectAll->SetCaptionIndex(allSelected ? 1 : 0);
}

// In a listing the mark is also kept on the batch item, because the grid holds only one page while
// marks on other pages have to last. Set cells are never marked. For photos of the batch, the
// grid's selection alone counts and decides whether the edit tools are on. The index is -1 when
// the call follows a rubber band and means no single cell.
void TFrame_ImportEdit::MViewImageSelect(int index)
{
    if (FBatch->Browsing) {
        if (TBatchItem *item = FImporter->ItemOfCell(index); item && !item->FlickrInfo.IsSet)
            item->Selected = true;
        if (MView->imageCount() > 0 && MView->selectedCount() == MView->imageCount())
            SetSelectAllCaption(true);
        FImporter->UpdateMarkCount();
        return;
    }
    if (MView->imageCount() > 0 && MView->selectedCount() == MView->imageCount())
        SetSelectAllCaption(true);
    EnableEditTools(MView->selectedCount() > 0);
}

// With two photos selected and one leaving, the count is still 2 and the tools stay on; with one
// leaving it is 1 and they go off. Other handlers also call this with -1 after deselectAll, when
// the count is 0, to reset caption and tools.
void TFrame_ImportEdit::MViewImageDeselect(int index)
{
    if (FBatch->Browsing) {
        // Opening a set takes the grid's selection away, not the marks.
        if (FPressOnSet)
            return;
        if (TBatchItem *item = FImporter->ItemOfCell(index))
            item->Selected = false;
        SetSelectAllCaption(false);
        FImporter->UpdateMarkCount();
        return;
    }
    SetSelectAllCaption(false);
    // Called before the cell leaves the selection: another one must stay.
    EnableEditTools(MView->selectedCount() > 1);
}

void TFrame_ImportEdit::bt_SelectAllClick()
{
    if (bt_SelectAll->CaptionIndex() == 1) {
        MView->deselectAll();
        // Marks on the other pages of the listing stay.
        if (FBatch->Browsing)
            FImporter->ClearPageMarks();
        // Called directly for the selection as a whole, so that the caption, the mark count or the
        // edit tools follow even when no cell reported a change.
        MViewImageDeselect(-1);
        return;
    }
    if (FBatch->Browsing) {
        FImporter->SelectAllPhotoCells();
        if (MView->isVisible())
            MView->setFocus();
        return;
    }
    MView->selectAll();
    SetSelectAllCaption(true);
    EnableEditTools(MView->selectedCount() > 0 && !FBatch->Browsing);
    if (MView->isVisible())
        MView->setFocus();
}

void TFrame_ImportEdit::MViewKeyDown(QKeyEvent *event)
{
    // Exactly Ctrl and A: with Shift held as well, nothing happens. As it presses the button, a
    // second Ctrl+A deselects again.
    if (event->key() == Qt::Key_A && event->modifiers() == Qt::ControlModifier)
        bt_SelectAllClick();
}

void TFrame_ImportEdit::MViewKeyUp(QKeyEvent *event)
{
    if (event->key() != Qt::Key_Delete || FBatch->Browsing || IsBusy() || MView->selectedCount() == 0)
        return;
    // All photos deleted by one key press form one undo step. RemovePhoto needs the ids from the
    // cells, so it runs before the grid deletes them.
    FUndo->Begin(QStringLiteral("Delete"));
    for (int index : MView->selectedIndexes())
        FUndo->RemovePhoto(MView->imageID(index));
    MView->deleteSelectedImages();
    FUndo->End();
    MView->deselectAll();
    // The handler may be unset, hence the check. The selection is already empty here, so the call
    // turns the caption back and the tools off; outside a listing the index passed does not
    // matter.
    if (const auto &deselect = MView->userEvents().onImageDeselect)
        deselect(0);
    // The batch stays: the photos can come back by undo.
    if (MView->imageCount() == 0)
        ShowImportState(0);
}

int TFrame_ImportEdit::CellAtClick(QPoint pos) const
{
    // Looks 16 pixels higher first, so a click 10 pixels below a cell lands 6 pixels inside it. A
    // click near the top of a cell would miss that way and is then tried at its real position.
    const int index = MView->imageAt(pos - QPoint(0, CaptionStripReach));
    return index >= 0 ? index : MView->imageAt(pos);
}

void TFrame_ImportEdit::MViewClick(QPoint pos)
{
    const int index = CellAtClick(pos);
    // A click on empty space clears the selection. In a listing it also clears this page's marks,
    // which live on the batch items and would outlast the grid's selection.
    if (index < 0) {
        if (FBatch->Browsing)
            FImporter->ClearPageMarks();
        MView->deselectAll();
        MViewImageDeselect(-1);
    } else if (FBatch->Browsing && FImporter->IsSetCell(index)) {
        // The id is read now, while the cell exists. By the time the queued call runs, this index
        // may stand for something else.
        const int setEntry = MView->imageID(index);
        // The grid is rebuilt once its own click has ended.
        QMetaObject::invokeMethod(this, [this, setEntry] { FImporter->OpenSet(setEntry); }, Qt::QueuedConnection);
    }
    MView->viewport()->update();
}

// ---- rubber band ----

void TFrame_ImportEdit::MViewMouseDown(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const int index = CellAtClick(event->position().toPoint());
    // Remembered for MViewImageDeselect: the press on a set clears the grid's selection, and
    // without this flag the marked photos would lose their marks along with it.
    FPressOnSet = FBatch->Browsing && index >= 0 && FImporter->IsSetCell(index);
    FBand->Start(event->position().toPoint());
}

void TFrame_ImportEdit::MViewMouseMove(QMouseEvent *event)
{
    // Only a drag with the left button alone and no key held moves the band, so Ctrl or Shift
    // drags leave it where it is.
    if (event->buttons() != Qt::LeftButton || event->modifiers() != Qt::NoModifier)
        return;
    if (!FBand->IsActive()) {
        MView->deselectAll();
        return;
    }
    FBand->Move(event->position().toPoint());
}

void TFrame_ImportEdit::MViewMouseUp(QMouseEvent *event)
{
    // Reset before the band is looked at, because a release that ends no band returns early and
    // would leave the flag set, keeping later deselections from clearing marks.
    if (event->button() == Qt::LeftButton)
        FPressOnSet = false;
    if (event->button() != Qt::LeftButton || !FBand->IsActive())
        return;
    if (FBand->Finish())
        SelectByBand();
    EnableEditTools(MView->selectedCount() > 0 && !FBatch->Browsing);
    // One call for the whole band, after the cells have been selected, so caption, mark count or
    // tools are brought up to date. The -1 says that no single cell is meant.
    if (const auto &select = MView->userEvents().onImageSelect)
        select(-1);
}

// Makes the selection match the band: what was selected before is dropped, not added to. In a
// listing, the marks of the cells on this page go the same way, marks on other pages stay, and
// sets under the band are passed over.
void TFrame_ImportEdit::SelectByBand()
{
    MView->deselectAll();
    for (int index = 0; index < MView->imageCount(); ++index)
        if (TBatchItem *item = FBatch->GetItem(MView->imageID(index)))
            item->Selected = false;
    for (int index = 0; index < MView->imageCount(); ++index) {
        if (!FBand->Covers(MView->cellContentRect(index)))
            continue;
        if (!FBatch->Browsing) {
            MView->addToSelection(index);
        } else if (!FImporter->IsSetCell(index)) {
            MView->addToSelection(index);
            if (TBatchItem *item = FImporter->ItemOfCell(index))
                item->Selected = true;
        }
    }
}

// ---- thumbnail drawing ----

void TFrame_ImportEdit::MViewImageDraw(QPainter &painter, int index, const QRect &cell)
{
    // Works out the frame from the picture's drawn size, not from the cell. A picture drawn at
    // 100x60 in a 120x120 cell sits at offset 10, 30, and its outline starts at 8, 28 and measures
    // 104x64.
    const QSize thumb = MView->image(index).size();
    const QSize drawn = ::MView::fittedSize(thumb, cell.size());
    const int ox = (cell.width() - drawn.width()) / 2;
    const int oy = (cell.height() - drawn.height()) / 2;
    const bool selected = MView->isSelected(index);
    const QColor frame = selected ? MView->selectionColor() : MView->thumbnailBorderColor();
    const QColor text = selected ? QColor(Qt::white) : QColor(Qt::black);

    const QRect outline(cell.left() + ox - 2, cell.top() + oy - 2, drawn.width() + 4, drawn.height() + 4);
    painter.setPen(frame);
    painter.setBrush(Qt::NoBrush);
    // With a one pixel pen, drawRect covers one pixel more to the right and below than the
    // rectangle it is given. Taking one off keeps the line inside the outline and clear of the
    // strip.
    painter.drawRect(outline.adjusted(0, 0, -1, -1));

    // Sits directly under the outline at the same width. In the 120x120 example it starts at 8, 92
    // and is 104 wide and 15 high.
    const QRect strip(outline.left(), outline.bottom() + 1, outline.width(), StripHeight);
    if (FBatch->Browsing) {
        FImporter->DrawListingCell(painter, index, outline, strip, frame);
        return;
    }
    painter.fillRect(strip, frame);
    // The size of the photo itself, not of its thumbnail. Without one, the strip stays blank and
    // the file name is not drawn either.
    const QSize full = MView->originalSize(index);
    if (full.isEmpty())
        return;
    QFont font = this->font();
    font.setBold(false);
    font.setPixelSize(13);
    painter.setFont(font);
    painter.setPen(text);
    painter.drawText(strip.adjusted(5, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("%1x%2").arg(full.width()).arg(full.height()));
    if (CHK_FileNames->isChecked())
        DrawFileName(painter, index, QRect(strip.left(), strip.bottom() + 1, strip.width(), StripHeight - 1));
}

// The name goes into the gap under the caption strip, its middle given up
// when it is too long, so that the start and the number at its end show.
void TFrame_ImportEdit::DrawFileName(QPainter &painter, int index, const QRect &line)
{
    const TBatchItem *item = FBatch->GetItem(MView->imageID(index));
    if (!item)
        return;
    QFont font = this->font();
    font.setBold(false);
    painter.setFont(font);
    painter.setPen(Col(clHouseDarkGrey));
    // The source's name is shown, since an edited photo's working file may be called something
    // else.
    const QString name = QFileInfo(item->OrigFile).fileName();
    painter.drawText(line, Qt::AlignHCenter | Qt::AlignVCenter,
                     painter.fontMetrics().elidedText(name, Qt::ElideMiddle, line.width()));
}

void TFrame_ImportEdit::CHK_FileNamesClick()
{
    // Repainted before the setting is saved, so the switch takes effect on screen even when the
    // config cannot be written.
    MView->viewport()->update();
    try {
        if (FConfig)
            FConfig->WriteString(FileNamesKey, CHK_FileNames->isChecked() ? QStringLiteral("1") : QStringLiteral("0"),
                                 CommonSection);
    } catch (const EConfigError &error) {
        QMessageBox::warning(this, QApplication::applicationDisplayName(), QString::fromUtf8(error.what()));
    }
}

// A photo of the batch is read as its file name and pixel size; a listing
// cell as the grid's own texts.
QString TFrame_ImportEdit::MViewDescribe(int index) const
{
    const TBatchItem *item = FBatch->Browsing ? nullptr : FBatch->GetItem(MView->imageID(index));
    // Also covers a cell whose id has no item in the batch. Trimming removes the joining space
    // when one of the two texts is empty.
    if (!item)
        return QStringList({MView->bottomText(index), MView->infoText(index)}).join(u' ').trimmed();
    const QSize full = MView->originalSize(index);
    // Reads like "Beach.jpg, 3000 x 2000 pixels". The size is left off when the grid has none.
    QString description = QFileInfo(item->OrigFile).fileName();
    if (!full.isEmpty())
        description += QStringLiteral(", %1 x %2 pixels").arg(full.width()).arg(full.height());
    return description;
}

// ---- Flickr browsing and import ----

void TFrame_ImportEdit::SetFlickr(TFlickr *flickr)
{
    FImporter->SetFlickr(flickr);
    // The entry depends on there being a browser, which may have changed with the account object,
    // so its state is worked out again.
    FlickrLoginChanged();
}

void TFrame_ImportEdit::SetLoginAction(QWidget *loginAction)
{
    FImporter->SetLoginAction(loginAction);
}

TFlickrBrowser *TFrame_ImportEdit::Browser() const
{
    return FImporter->Browser();
}

// The entry's state is computed here, not bound to its conditions, so this has to be called again
// when the sign-in changes.
void TFrame_ImportEdit::FlickrLoginChanged()
{
    // Only an empty page may start a listing: it replaces the batch.
    menu_fromFlickr->setEnabled(FlickrLoggedIn && Browser() && ImportState == 0 && !IsBusy());
}

void TFrame_ImportEdit::menu_fromFlickrClick()
{
    // The Flickr commands from here on carry no logic of their own. FImporter changes the listing,
    // the batch and the page together, and going through it keeps the three in agreement.
    FImporter->StartBrowsing();
}

void TFrame_ImportEdit::ShowListingPage(int setEntry)
{
    FImporter->ShowListingPage(setEntry);
}

void TFrame_ImportEdit::bt_UpClick()
{
    FImporter->GoUp();
}

void TFrame_ImportEdit::bt_PrevClick()
{
    FImporter->PreviousPage();
}

void TFrame_ImportEdit::bt_NextClick()
{
    FImporter->NextPage();
}

void TFrame_ImportEdit::bt_BeginImportClick()
{
    FImporter->ImportMarked();
}

void TFrame_ImportEdit::FrameResize()
{
    // The progress dialog of a running import is positioned over the page, so it has to be centred
    // again when the page changes size.
    FImporter->CentreProgressDlg();
}

void TFrame_ImportEdit::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    FrameResize();
}
