#include "iface.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QEventLoop>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QSessionManager>
#include <QShortcut>
#include <QVBoxLayout>
#include <QVariant>

#include "account/frm_flickr.h"
#include "app/appresources.h"
#include "app/frm_help.h"
#include "app/tablist.h"
#include "batch/appdatafolder.h"
#include "batch/batch.h"
#include "batch/omconfig.h"
#include "batch/rights.h"
#include "kit/appstyle.h"
#include "kit/batchundo.h"
#include "kit/errdlg.h"
#include "kit/flickrsession.h"
#include "kit/frm_statbar.h"
#include "buildinfo.h"
#include "controls/mylabel.h"
#include "controls/mypanel.h"
#include "controls/tcolor.h"
#include "pages/importedit/frm_importedit.h"
#include "pages/saveupload/frm_saveupload.h"
#include "pages/watermark/frm_wtm.h"
#include "widgets/mview.h"

TForm1 *Form1 = nullptr;

namespace {

constexpr QSize DesignSize(952, 653);
constexpr QSize MinimumSize(870, 640);
constexpr int HeaderHeight = 64;
constexpr int ActiveLineHeight = 5;
constexpr int FlickrPanelWidth = 208;

} // namespace

TForm1::TForm1(QWidget *parent)
    : QWidget(parent)
{
    InitAppResources();
    BuildControls();

    FConfig = std::make_unique<TOMConfig>();

    FBatch = std::make_unique<TBatch>();
    FBatch->BasePath = AppDataFolder + QStringLiteral("batches/");
    // Other running copies keep their batches; only what is left of copies
    // that ended goes.
    FBatch->ClearBatchesFolder();
    // A file that cannot be read is left as it is until the user saves new rights.
    if (QString error; !LoadRights(RightsFileName(), FBatch->Rights, error))
        qWarning("%s", qPrintable(error));

    ErrorDlg = new TErrorDlg(this);
    CreatePages();
    OrderFocusChain();
    CreateTabList();
    SetHotTrackColors();
    connect(qApp, &QGuiApplication::commitDataRequest, this, &TForm1::CommitData);
    Form1 = this;
}

TForm1::~TForm1()
{
    // Photos still being written would land in the emptied folder.
    frm_ImportEdit->StopWork();
    FBatch->RemoveFolder();
    FBatch->ClearBatchesFolder();
    FTabList.reset();
    FBatch.reset();
    FConfig.reset();
    if (Form1 == this)
        Form1 = nullptr;
}

void TForm1::BuildControls()
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("%1 (ver. %2)")
                       .arg(QApplication::applicationDisplayName(), QLatin1String(OmbrelleVersion)));
    setWindowIcon(QIcon(QStringLiteral(":/images/appicon.svg")));
    setMinimumSize(MinimumSize);
    resize(DesignSize);
    setFont(AppFont(8, true));
    SetWhiteBackground(this);

    BuildHeader();

    panel_PagesHolder = new TMyPanel(this);
    panel_PagesHolder->setObjectName(QStringLiteral("panel_PagesHolder"));
    frm_StatBar = new TFrame_StatBar(this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(panel_FormHeader);
    layout->addWidget(panel_PagesHolder, 1);
    layout->addWidget(frm_StatBar);

    // Ctrl+A selects the photos whatever control has the focus, except
    // where a text box wants it for its own text.
    auto *selectAll = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_A), this);
    selectAll->setContext(Qt::WindowShortcut);
    connect(selectAll, &QShortcut::activated, this, &TForm1::FormKeyDown);
    AddPageKeys();
}

// The keys of other tabbed applications, and Alt with the tab's number.
void TForm1::AddPageKeys()
{
    const auto addKey = [this](const QKeySequence &key, const std::function<void()> &action) {
        auto *shortcut = new QShortcut(key, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, action);
    };
    for (const QKeySequence &key : {QKeySequence(Qt::CTRL | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::Key_PageDown)})
        addKey(key, [this] { StepPage(1); });
    for (const QKeySequence &key : {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab),
                                    QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab),
                                    QKeySequence(Qt::CTRL | Qt::Key_PageUp)})
        addKey(key, [this] { StepPage(-1); });
    for (int page = pgImportEdit; page <= pgHelp; ++page)
        addKey(QKeySequence(Qt::ALT | Qt::Key(Qt::Key_1 + page)), [this, page] { GoToPage(page); });
}

bool TForm1::PageOpen(int pageIndex) const
{
    const TPageTab *target = FTabList->Items(pageIndex);
    return target && !(target->NeedsBatch && (!FBatch->HasPhotos() || FBatch->Browsing));
}

void TForm1::StepPage(int step)
{
    const int count = FTabList->Count();
    int page = FTabList->ActiveIndex;
    for (int tries = 1; tries < count; ++tries) {
        page = (page + step + count) % count;
        if (PageOpen(page)) {
            GoToPage(page);
            return;
        }
    }
}

void TForm1::BuildHeader()
{
    panel_FormHeader = new TMyPanel(this);
    panel_FormHeader->setObjectName(QStringLiteral("panel_FormHeader"));
    panel_FormHeader->setFixedHeight(HeaderHeight);
    panel_FormHeader->SetBorderColor(Qt::white);
    panel_FormHeader->installEventFilter(this);

    img_AppLogo = new QLabel(panel_FormHeader);
    img_AppLogo->setObjectName(QStringLiteral("img_AppLogo"));
    img_AppLogo->setGeometry(17, 12, 177, 34);
    img_AppLogo->setPixmap(QIcon(QStringLiteral(":/images/logo.svg")).pixmap(QSize(177, 34)));

    shape_ActivePage = new QWidget(panel_FormHeader);
    shape_ActivePage->setObjectName(QStringLiteral("shape_ActivePage"));
    shape_ActivePage->setAutoFillBackground(true);
    QPalette pal = shape_ActivePage->palette();
    pal.setColor(QPalette::Window, TColorToQColor(clHousePink));
    shape_ActivePage->setPalette(pal);

    panel_TabsHolder = new TMyPanel(panel_FormHeader);
    panel_TabsHolder->setObjectName(QStringLiteral("panel_TabsHolder"));
    panel_TabsHolder->setGeometry(210, 17, 432, 42);
    BuildTabs();

    panel_Flickr = new QWidget(panel_FormHeader);
    panel_Flickr->setObjectName(QStringLiteral("panel_Flickr"));
    frm_Flickr = new TFrame_Flickr(panel_Flickr);
    auto *flickrLayout = new QVBoxLayout(panel_Flickr);
    flickrLayout->setContentsMargins(0, 0, 0, 0);
    flickrLayout->addWidget(frm_Flickr);

    PlaceHeaderParts();
}

// The tabs reach 2 pixels below their holder, so their lower rounded
// corners are cut off and each tab sits flush on the pink line.
void TForm1::BuildTabs()
{
    struct TTabDef
    {
        TMyLabel **label;
        const char *name;
        int left;
        int width;
        QString caption;
    };
    const TTabDef defs[] = {
        {&tab_ImportEdit, "tab_ImportEdit", 1, 146, QStringLiteral("Import/Edit Images")},
        {&tab_WTM, "tab_WTM", 151, 120, QStringLiteral("Add Watermark")},
        {&tab_SaveUpload, "tab_SaveUpload", 275, 103, QStringLiteral("Save/Upload")},
        {&tab_Help, "tab_Help", 382, 47, QStringLiteral("Help")},
    };
    for (const TTabDef &def : defs) {
        auto *tab = new TMyLabel(panel_TabsHolder);
        *def.label = tab;
        tab->setObjectName(QLatin1String(def.name));
        tab->setGeometry(def.left, 3, def.width, 41);
        tab->SetCaption(def.caption);
        tab->setFont(AppFont(10, true));
        tab->SetFontColor(Qt::white);
        tab->SetAlignment(Qt::AlignHCenter);
        tab->SetBorderRadius(5);
        tab->SetBorderWidth(0);
        tab->SetTextMargin(0);
        tab->setCursor(Qt::PointingHandCursor);
        tab->SetRole(lrPageTab);
    }
}

void TForm1::PlaceHeaderParts()
{
    const int width = panel_FormHeader->width();
    shape_ActivePage->setGeometry(0, HeaderHeight - ActiveLineHeight, width, ActiveLineHeight);
    panel_Flickr->setGeometry(width - FlickrPanelWidth, 0, FlickrPanelWidth,
                              HeaderHeight - ActiveLineHeight);
}

// The first activation signs in again the account used last.
bool TForm1::event(QEvent *event)
{
    if (event->type() == QEvent::WindowActivate && !FActivated) {
        FActivated = true;
        TellConfigProblem();
        frm_Flickr->AutoLogin();
    }
    return QWidget::event(event);
}

// Said once, when the window first shows: the program goes on with its
// defaults and leaves the file alone.
void TForm1::TellConfigProblem()
{
    const QString problem = FConfig->TakeLoadError();
    if (!problem.isEmpty())
        QMessageBox::warning(this, QApplication::applicationDisplayName(),
                             problem + QStringLiteral(" Ombrelle Pro goes on with its default folders."));
}

void TForm1::closeEvent(QCloseEvent *event)
{
    // A save chosen here closes the window when it has saved them all.
    if (MayDropUnsavedWork([this] { close(); }))
        event->accept();
    else
        event->ignore();
}

bool TForm1::MayDropUnsavedWork(const std::function<void()> &afterSaved)
{
    const int unsaved = FBatch->UnsavedCount();
    if (unsaved == 0)
        return true;
    const int answer = AskAboutUnsavedPhotos(unsaved);
    if (answer == uaDiscard)
        return true;
    // Photos still being worked on are saved when their run has ended.
    if (answer == uaSave && !frm_ImportEdit->IsBusy() && !frm_WTM->ApplyRunning()
        && !frm_SaveUpload->IsSaving()) {
        FTabList->SetActive(pgSaveUpload);
        frm_SaveUpload->SaveUnsavedPhotos(afterSaved);
    }
    return false;
}

// The session waits for the answer, and for a save chosen here; it goes on
// only when nothing unsaved is left or the user discarded it. Without leave
// to ask, nothing can be asked.
void TForm1::CommitData(QSessionManager &manager)
{
    if (FBatch->UnsavedCount() == 0 || !manager.allowsInteraction())
        return;
    const bool mayDrop = MayDropUnsavedWork({});
    manager.release();
    if (frm_SaveUpload->IsSaving()) {
        QEventLoop saving;
        connect(frm_SaveUpload, &TFrame_SaveUpload::SaveFinished, &saving, &QEventLoop::quit);
        saving.exec();
    }
    if (!mayDrop && FBatch->UnsavedCount() > 0)
        manager.cancel();
}

bool TForm1::ConfirmFlickrSwitch()
{
    if (frm_Flickr->LoginState != lsLoggedIn || !frm_Flickr->IsPro || !FBatch->FromFlickr)
        return true;
    ErrorDlg->SetKind(5);
    return ErrorDlg->exec() == 1;
}

bool TForm1::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == panel_FormHeader && event->type() == QEvent::Resize)
        PlaceHeaderParts();
    return QWidget::eventFilter(watched, event);
}

void TForm1::CreatePages()
{
    frm_ImportEdit = new TFrame_ImportEdit(FConfig.get(), frm_StatBar, FBatch.get(), this);
    frm_WTM = new TFrame_WTM(FConfig.get(), frm_StatBar, FBatch.get(), this);
    frm_SaveUpload = new TFrame_SaveUpload(FConfig.get(), frm_StatBar, FBatch.get(), this);
    frm_Help = new TFrame_Help(this);

    frm_WTM->OnShowPage = [this](int page) { GoToPage(page); };
    frm_SaveUpload->OnShowPage = [this](int page) { GoToPage(page); };
    // One grid, made by the Import/Edit page and borrowed by the other two.
    frm_WTM->SetGrid(frm_ImportEdit->MView);
    frm_SaveUpload->SetGrid(frm_ImportEdit->MView);
    frm_SaveUpload->OnNewBatch = [this] { frm_ImportEdit->SetImportState(0); };
    frm_SaveUpload->OnMayDropUnsaved = [this](const std::function<void()> &afterSaved) {
        return MayDropUnsavedWork(afterSaved);
    };
    frm_SaveUpload->OnGridKeyUp = [this](QKeyEvent *event) { frm_ImportEdit->MViewKeyUp(event); };
    // One history of the batch for the whole window; saving and uploading
    // read the photos' files, so nothing moves them meanwhile.
    TBatchUndo *undo = frm_ImportEdit->Undo();
    undo->AddBusyCheck([this] { return frm_WTM->ApplyRunning() || frm_SaveUpload->IsSaving() || FlickrBusy; });
    undo->InstallShortcuts(this);
    frm_WTM->SetUndo(undo);

    frm_Flickr->OnBeforeLoginAction = [this] { return ConfirmFlickrSwitch(); };
    frm_Flickr->OnForgetUploadDefaults = [this] { frm_SaveUpload->ForgetUploadDefaults(); };
    frm_SaveUpload->SetFlickr(frm_Flickr->Flickr.get());
    frm_Flickr->FlickrControls << frm_SaveUpload->menu_UploadFlickr;
    // "from Flickr" follows the sign-in and the page: only an empty page may
    // start a listing, which replaces the batch.
    frm_ImportEdit->SetFlickr(frm_Flickr->Flickr.get());
    frm_ImportEdit->SetLoginAction(frm_Flickr->label_LoginAction);
    connect(frm_Flickr, &TFrame_Flickr::LoginStateChanged, frm_ImportEdit, &TFrame_ImportEdit::FlickrLoginChanged);
    frm_Flickr->EnableFlickrControls(FlickrLoggedIn);
}

// The status strip is made before the pages but read after them.
void TForm1::OrderFocusChain()
{
    QWidget::setTabOrder(previousInFocusChain(), frm_StatBar->label_Cancel);
}

void TForm1::CreateTabList()
{
    FTabList = std::make_unique<TTabList>();
    FTabList->PagesHolder = panel_PagesHolder;
    FTabList->OnChange = [this] { TabsChanged(); };
    FTabList->AddTab(tab_ImportEdit, frm_ImportEdit)->AcceptFiles = true;
    FTabList->AddTab(tab_WTM, frm_WTM)->NeedsBatch = true;
    FTabList->AddTab(tab_SaveUpload, frm_SaveUpload)->NeedsBatch = true;
    FTabList->AddTab(tab_Help, frm_Help)->ShowStatusBar = false;

    for (TMyLabel *tab : {tab_ImportEdit, tab_WTM, tab_SaveUpload, tab_Help})
        connect(tab, &TMyLabel::clicked, this, [this, tab] { tab_Click(tab); });

    FTabList->SetActive(pgImportEdit);
}

// Dialogs made later colour their own buttons; this covers every label
// that exists now, ErrorDlg's included.
void TForm1::SetHotTrackColors()
{
    const QColor hot = TColorToQColor(clHouseHotTrack);
    for (TMyLabel *label : findChildren<TMyLabel *>())
        label->SetHotTrackColor(hot);
}

void TForm1::tab_Click(TMyLabel *sender)
{
    GoToPage(sender->property("Tag").toInt());
}

void TForm1::GoToPage(int pageIndex)
{
    const int active = FTabList->ActiveIndex;
    if (pageIndex == active || pageIndex < pgImportEdit || pageIndex > pgHelp)
        return;
    // A run of photo work still writes into the batch's photos.
    if (frm_ImportEdit->IsBusy() || frm_WTM->ApplyRunning())
        return;
    if (!PageOpen(pageIndex))
        return;
    if (active == pgWTM && pageIndex == pgSaveUpload && frm_WTM->LayersNotApplied) {
        ErrorDlg->SetKind(4);
        if (ErrorDlg->exec() != 1)
            return;
        frm_WTM->LayersNotApplied = false;
    }
    if (active == pgSaveUpload && pageIndex == pgImportEdit)
        frm_SaveUpload->ShowUploadPanel(false);
    FTabList->SetActive(pageIndex);
}

void TForm1::TabsChanged()
{
    const QColor activeColor = TColorToQColor(clHousePink);
    const QColor inactiveColor = TColorToQColor(clHouseBlue);
    for (int i = 0; i < FTabList->Count(); ++i) {
        const TPageTab *record = FTabList->Items(i);
        record->Tab->SetColor(record->Active ? activeColor : inactiveColor);
        record->Tab->SetHotTrackInUse(!record->Active);
        record->Tab->SetChecked(record->Active);
        record->Tab->update();
        if (!record->Page)
            continue;
        record->Page->setEnabled(record->Active);
        record->Page->setVisible(record->Active);
        // Only the page whose tab allows it takes files dropped from outside.
        record->Page->setAcceptDrops(record->Active && record->AcceptFiles);
        if (record->Active) {
            record->Page->update();
            frm_StatBar->setVisible(record->ShowStatusBar);
        }
    }
}

void TForm1::FormKeyDown()
{
    // The page that holds the grid now answers its keys.
    QKeyEvent ctrlA(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier);
    if (const auto &keyDown = frm_ImportEdit->MView->userEvents().onKeyDown)
        keyDown(&ctrlA);
}
