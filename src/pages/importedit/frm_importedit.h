#pragma once

#include <QFrame>
#include <QList>
#include <QStringList>

#include <memory>

class FolderListing;
class MView;
class QCheckBox;
class QDragEnterEvent;
class QDropEvent;
class QFileDialog;
class QKeyEvent;
class QMouseEvent;
class QPainter;
class QVBoxLayout;
class TBatch;
class TBatchUndo;
class TFlickr;
class TFlickrBrowser;
class TFlickrImporter;
class TFrame_StatBar;
class TMyHintWnd;
class TMyLabel;
class TMyPanel;
class TOMConfig;
class TPhotoRun;
class TResizePanel;
class TRubberBand;
enum class TPhotoEdit;
struct TPhotoResult;
struct TResizeRule;

// First page: photos enter the batch here, from a file dialog or dropped on
// the page, or from the signed-in Flickr account, whose sets and photos the
// page lists for browsing and marking before it imports the marked photos.
// They are shown in the thumbnail grid, which the other pages borrow.
// Selected photos are turned or resized into their working copies. Decoding,
// turning, resizing and every Flickr call or download run on worker threads;
// the batch and the grid change only here, on the user-interface thread, one
// photo at a time in grid order.
class TFrame_ImportEdit : public QFrame
{
    Q_OBJECT

public:
    TFrame_ImportEdit(TOMConfig *config, TFrame_StatBar *statBar, TBatch *batch, QWidget *parent);
    ~TFrame_ImportEdit() override;
    Q_DISABLE_COPY(TFrame_ImportEdit)

    // Takes the grid back into this page and binds its events here; runs each
    // time the page becomes visible.
    void Repaint();
    void SetImportState(int state);
    void EnableEditTools(bool enable);
    void ShowResizePanel(bool open);
    // Adds the files whose content is a picture to the batch and the grid.
    // `notPhotos` files of folders were left out already; the status bar
    // counts them with the files skipped here.
    void AddFiles(const QStringList &files, int notPhotos = 0);
    // Adds the photos of the folders, in name order, found by their content
    // on a worker thread; subfolders too when "include subfolders" is ticked.
    void AddFolders(const QStringList &folders);
    // Files dropped on the page: folders go to AddFolders, files with a
    // known extension to AddFiles, every other one gets its own "Unknown
    // file extension" box.
    void DropFiles(const QStringList &files);
    // Whether photos are being added, turned or resized.
    bool IsBusy() const;
    // Ends a run after the photos in flight; the rest are left as they were.
    void StopWork();
    // Undo and redo of the batch's steps, for the whole window.
    TBatchUndo *Undo() const { return FUndo; }

    // The account area's client and its sign-in link, which stays off while
    // a listing is browsed.
    void SetFlickr(TFlickr *flickr);
    void SetLoginAction(QWidget *loginAction);
    // The account area signed in or out.
    void FlickrLoginChanged();
    // Fills the grid with the current page of the top level (-1) or of the
    // set entry with that ID, fetching the page when it is not in the batch.
    void ShowListingPage(int setEntry);
    TFlickrBrowser *Browser() const;
    TFlickrImporter *Importer() const { return FImporter; }

    void menu_fromComputerClick();
    void menu_fromFolderClick();
    void menu_fromFlickrClick();
    void bt_BeginImportClick();
    void bt_PrevClick();
    void bt_NextClick();
    void bt_UpClick();
    void FrameResize();
    void menu_RotateCCWClick();
    void menu_RotateCWClick();
    void menu_ResizeClick();
    void CB_ResizePresetChange();
    void LE_WidthChange();
    void LE_HeightChange();
    void bt_ResizeConfirmClick();
    void CB_ResizeModeChange();
    void bt_SelectAllClick();
    void SetSelectAllCaption(bool allSelected);
    void menu_UndoClick();
    void menu_RedoClick();
    // The undo and redo entries follow what can be undone now.
    void UpdateUndoEntries();

    void MViewImageDraw(QPainter &painter, int index, const QRect &cell);
    QString MViewDescribe(int index) const;
    void CHK_FileNamesClick();
    void MViewImageSelect(int index);
    void MViewImageDeselect(int index);
    void MViewClick(QPoint pos);
    void MViewMouseDown(QMouseEvent *event);
    void MViewMouseMove(QMouseEvent *event);
    void MViewMouseUp(QMouseEvent *event);
    void MViewKeyDown(QKeyEvent *event);
    void MViewKeyUp(QKeyEvent *event);

    int ImportState = -1;

    TMyPanel *panel_ToolsMenuHolder;
    TMyPanel *panel_AddFiles;
    TMyLabel *menu_AddFiles;
    TMyLabel *menu_fromComputer;
    TMyLabel *menu_fromFolder;
    QCheckBox *CHK_Subfolders;
    TMyLabel *menu_fromFlickr;
    TMyLabel *menu_RotateCCW;
    TMyLabel *menu_RotateCW;
    TResizePanel *panel_Resize;
    TMyLabel *menu_Undo;
    TMyLabel *menu_Redo;
    // File names under the thumbnails, shortened in the middle.
    QCheckBox *CHK_FileNames;
    TMyHintWnd *box_Hint;
    TMyPanel *panel_Importer;
    TMyLabel *label_ImpHeader;
    TMyPanel *panel_PicHolder;
    TMyPanel *panel_PicHolderCaption;
    TMyPanel *panel_PageUpCtrlHolder;
    TMyLabel *bt_Prev;
    TMyLabel *bt_Next;
    TMyLabel *bt_Up;
    TMyLabel *label_FilesAndSets;
    TMyLabel *bt_SelectAll;
    TMyPanel *panel_ImpSelBtHolder;
    TMyLabel *label_ImgSelAmount;
    TMyLabel *bt_BeginImport;
    TMyPanel *panel_AddFileInfo;
    TMyLabel *label_AddInfoDragAndDrop;
    ::MView *MView;
    QFileDialog *OpenDlg;

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void BuildToolsMenu();
    void BuildAddFilesPanel();
    void BuildUndoEntries(QVBoxLayout *layout);
    // The page's look for a state without what SetImportState(0) does to
    // the batch: an emptied grid can still get its photos back by undo.
    void ShowImportState(int state);
    void PhotosChangedByUndo();
    void BuildImporter();
    void BuildPicHolderCaption();
    void ApplyColors();
    void BindGridEvents();
    void RunEdit(TPhotoEdit edit, const TResizeRule &rule);
    void ApplyAddedPhoto(const QString &path, const TPhotoResult &result);
    void DrawFileName(QPainter &painter, int index, const QRect &line);
    QStringList FilesNotInBatch(const QStringList &files) const;
    // Whether a photo of the batch was added from this cleaned absolute path.
    bool IsInBatch(const QString &path) const;
    static QString SkippedNote(int skipped, int notPhotos);
    void EnableAddFromComputer(bool enable);
    void ApplyEditedPhoto(int id, const TPhotoResult &result);
    void EndRun(const QString &failureTitle);
    void SelectByBand();
    // The cell a click at pos means: the caption strip under a thumbnail counts for it.
    int CellAtClick(QPoint pos) const;

    TOMConfig *FConfig;
    TFrame_StatBar *FStatBar;
    TBatch *FBatch;
    TPhotoRun *FRun;
    TRubberBand *FBand;
    // The left button went down on a set cell while browsing.
    bool FPressOnSet = false;
    QStringList FFailures;
    QStringList FPendingDrops;
    int FPendingNotPhotos = 0;
    // Folders being walked for photos on a worker.
    int FFolderScans = 0;
    // The links to photos whose names are not UTF-8, kept while the batch may use them.
    QList<std::shared_ptr<FolderListing>> FFolderLinks;
    TFlickrImporter *FImporter;
    TBatchUndo *FUndo;
};
