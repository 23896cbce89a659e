#pragma once

#include <QWidget>

#include <atomic>
#include <functional>
#include <mutex>

#include "flickr/flickrsettable.h"
#include "flickr/flickruploadjob.h"
#include "flickr/flickruploadoptions.h"

class MView;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class TBatch;
class TDropDownBox;
struct TBatchFlickrInfo;
struct TBatchItem;
class TFlickr;
class TFlickrProgressDlg;
class TFlickrUploadThread;
class TMyLabel;
class TMyPanel;

// The body of the "Upload to Flickr" section of the Save/Upload page: the
// editors of the selected photos' Flickr title, description, tags and sets,
// Replace, More options, and the upload run with its progress dialog. The
// metadata lives in the batch items; the run sends one photo at a time on a
// worker thread while this thread keeps the window painting.
class TUploadSection : public QWidget
{
    Q_OBJECT

public:
    TUploadSection(TBatch *batch, QWidget *parent);
    ~TUploadSection() override;
    Q_DISABLE_COPY(TUploadSection)

    void SetFlickr(TFlickr *flickr) { FFlickr = flickr; }
    void SetGrid(MView *grid) { FGrid = grid; }
    // Reads quota, sets and Pro status; false (after message kind 7) when
    // one of them fails, and the section then stays closed.
    bool Open();
    void Close();
    // The account changes: its defaults are read again when next needed.
    void ForgetUploadDefaults() { UploadDefaults.Loaded = false; }
    // Over the photos' panel, where a run's progress dialog stands.
    void CentreProgressDialog();

    // The grid's reports, before a deselected photo leaves the selection.
    void MViewImageSelect(int index);
    void MViewImageDeselect(int index);

    void ShowQuota();
    void LoadSetTable();
    void UpdateReplaceOption();
    bool LoadUploadDefaults();
    void UpdateBatchSize();
    void EnableMetaEditors(bool on);
    void ShowPhotoMeta(bool several, int index, bool selecting);
    void FillSetControls(const QString &setList);
    void CommitPendingAdditions();
    void StoreChosenSets();
    QStringList ChosenSets() const;

    void EB_TitleChange();
    void EB_DescriptionChange();
    void EB_TagsChange();
    void StoreEditedText(const QPlainTextEdit *edit, QString &pending, QString TBatchFlickrInfo::*field);
    void CB_SetsDropDown();
    void RestoreSetPlaceholder();
    void CB_SetsCloseUp(int index);
    void bt_NewSetClick();
    void CB_SetsEnter();
    void CB_SetsEscape();
    void LB_SetListClick(const QPoint &pos);
    void CB_ReplaceClick();
    void menu_MoreFlickrOptionsClick();
    void bt_UploadFlickrClick();
    // The client's transfer report, on the worker thread: only stored here.
    void UploadProgress(bool sending, qint64 count);
    // The client's report of a wait for Flickr's limits, on whichever thread
    // makes the call; shown in the progress dialog, which Cancel ends.
    void FlickrWait(int seconds, const QString &why);

    // Pauses between attempts of a transfer lost to the network.
    TFlickrRetryPolicy RetryPolicy;
    TFlickrSetTable SetTable;
    TFlickrUploadOptions UploadDefaults;
    QString PendingDescription;
    QString PendingTags;
    QString SavedSetList;
    QString SetPlaceholder;
    int CurrentUploadKB = 0;
    // Sets that may still be created; -1 when Flickr sets no limit.
    int SetsRemaining = -1;
    bool IsPro = false;

    // Hides bt_SelectAll and disables the grid while a run works.
    std::function<void(bool running)> OnRunning;
    // Selects every photo as the page's Select All does, for a run started
    // with nothing selected.
    std::function<void()> OnSelectAll;
    // The photos' panel, on which a run's progress dialog is centred.
    QWidget *PicHolder = nullptr;
    // A run ended that was not stopped: the ids of its photos, comma-separated
    // (empty when Flickr named none).
    std::function<void(const QString &ids)> OnUploaded;

    TMyLabel *label_Title;
    TMyPanel *panel_TitleBorder;
    QLineEdit *EB_Title;
    TMyLabel *label_Descr;
    QPlainTextEdit *EB_Description;
    TMyLabel *label_Tags;
    QPlainTextEdit *EB_Tags;
    TMyLabel *label_AddToSets;
    TMyPanel *panel_CBSetsBorder;
    TDropDownBox *CB_Sets;
    TMyLabel *label_SetsHdr;
    TMyLabel *bt_NewSet;
    TMyPanel *panel_SetListBorder;
    QListWidget *LB_SetList;
    TMyLabel *menu_MoreFlickrOptions;
    TMyLabel *label_FlickrOptionsText;
    QCheckBox *CB_Replace;
    TMyLabel *label_ExistingPhotosReplace;
    TMyLabel *bt_UploadFlickr;
    // Shown at the right of the page's header while the section is open.
    QWidget *panel_QuotaHolder;
    QLineEdit *LE_LeftMonth;
    QLineEdit *LE_ThisBatch;
    TFlickrProgressDlg *ProgressDlg = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void BuildEditors();
    void BuildSets();
    void BuildOptions();
    void BuildQuota();
    void ColourEditors(bool on);
    QList<TBatchItem *> SelectedItems() const;
    int SelectedCount() const;
    void SetEditorText(QWidget *editor, const QString &text);
    void SetSetBoxEditable(bool editable);
    void MoveChosenSet(int comboIndex);
    bool ReplaceMode() const;
    // Sends one photo; false when the run stops here.
    bool UploadOne(TBatchItem *item, int done, QStringList &ids);
    int AskAboutFailure(const QString &error);
    void ShowPlainMessage(const QString &text);
    int WaitForTransfer(TFlickrUploadThread &thread);
    void ShowWait();
    void FileStep();
    bool Cancelled() const;
    void EndRun();

    TBatch *FBatch;
    TFlickr *FFlickr = nullptr;
    MView *FGrid = nullptr;
    // Set while the editors are filled from code, so that only typed
    // changes reach the photos.
    bool FFilling = false;
    bool FSetBoxEditable = false;
    bool FPlaceholderOut = false;
    bool FTypedFirstKey = false;
    int FFileStep = 0;
    std::atomic<qint64> FSentBytes{0};
    std::mutex FWaitMutex;
    int FWaitSeconds = 0;
    QString FWaitWhy;
};
