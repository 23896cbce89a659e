#pragma once

#include <QFrame>

#include <functional>

class MView;
class QKeyEvent;
class QLineEdit;
class TBatch;
class TFrame_StatBar;
class TMyHintWnd;
class TMyLabel;
class TMyPanel;
class TOMConfig;
class TFlickr;
class TSaveRun;
struct TOutputFormat;
class QComboBox;
class QSpinBox;
class TUploadSection;

// Third page: the photos as they stand after editing and watermarking, and
// two ways out of the program, each in a section of the left column: "Save
// to disk" copies them into a folder under a naming template; "Upload to
// Flickr" sends them to the signed-in account.
class TFrame_SaveUpload : public QFrame
{
    Q_OBJECT

public:
    TFrame_SaveUpload(TOMConfig *config, TFrame_StatBar *statBar, TBatch *batch, QWidget *parent);
    ~TFrame_SaveUpload() override;
    Q_DISABLE_COPY(TFrame_SaveUpload)

    // Page change of the main window, called after "Start with new batch".
    std::function<void(int)> OnShowPage;
    // Called after "Start with new batch" has emptied the batch and the grid,
    // before the page change: the Import/Edit page goes back to its state 0.
    std::function<void()> OnNewBatch;
    // Asks before the batch's unsaved results are thrown away (see
    // TForm1::MayDropUnsavedWork): true to go on now; when the user saves
    // instead, `afterSaved` runs once every one of them is saved.
    std::function<bool(const std::function<void()> &afterSaved)> OnMayDropUnsaved;
    // The Import/Edit page's key-up handler: Delete takes the selected
    // photos out of the batch on this page too.
    std::function<void(QKeyEvent *)> OnGridKeyUp;

    // The Import/Edit page's thumbnail grid, borrowed while this page shows.
    void SetGrid(MView *grid);
    MView *Grid() const { return FGrid; }
    // Takes the grid into this page; runs each time the page becomes visible.
    void Repaint();

    QString SaveFolder() const { return FSaveFolder; }
    void SetSaveFolder(const QString &folder);
    void ShowSavePanel(bool show);
    void ShowUploadPanel(bool show);
    // The account area's client, for the upload section.
    void SetFlickr(TFlickr *flickr);
    // Called at every sign-in action: the account's upload defaults are read
    // again and the section closes.
    void ForgetUploadDefaults();
    void ShowAdvancedNaming(bool show);
    bool IsSavePanelOpen() const { return FSaveSection.Open; }
    bool IsUploadPanelOpen() const { return FUploadSection.Open; }
    bool IsAdvancedNamingOpen() const;
    // A save run is copying or waiting for an answer.
    bool IsSaving() const { return FRun != nullptr; }

    // Saves the photos whose results are unsaved into the folder shown, under
    // the naming shown, without the end dialog; `afterSaved` runs when the
    // run has saved every one of them. False when no run could start.
    bool SaveUnsavedPhotos(const std::function<void()> &afterSaved);

    void menu_SaveToDiskClick();
    void menu_UploadFlickrClick();
    void menu_SelectFolderClick();
    void menu_AdvOptsClick();
    void LE_CurrFolderChange();
    void bt_SaveClick();
    void bt_SelectAllClick();
    void bt_RightsClick();
    void SelectAllPhotos();
    void MViewImageSelect(int index);
    void MViewImageDeselect(int index);
    void MViewClick(QPoint pos);
    void MViewKeyDown(QKeyEvent *event);

    QWidget *panel_SaveUploadMenuHolder;
    TMyPanel *panel_SaveToDisk;
    TMyLabel *menu_SaveToDisk;
    TMyLabel *menu_SelectFolder;
    TMyLabel *label_CurrFolder;
    QLineEdit *LE_CurrFolder;
    TMyLabel *label_SaveFormat;
    QComboBox *CB_SaveFormat;
    QSpinBox *SE_SaveQuality;
    TMyLabel *menu_AdvOpts;
    QWidget *panel_AdvOptsHolder;
    TMyLabel *label_FileRenamePanelHeader;
    QLineEdit *LE_Prefix;
    QLineEdit *LE_Basename;
    QLineEdit *LE_Suffix;
    TMyLabel *label_VarCNT;
    TMyLabel *label_VarDATE;
    TMyLabel *label_VarONAME;
    TMyLabel *label_VarTAKEN;
    TMyLabel *label_VarTITLE;
    TMyLabel *bt_Save;
    TMyPanel *panel_FlickrUpload;
    TMyLabel *menu_UploadFlickr;
    QWidget *panel_UploadMenuItemsHolder;
    TUploadSection *UploadSection;
    TMyHintWnd *box_Hint;

    TMyPanel *panel_Exporter;
    TMyLabel *label_ExpHeader;
    TMyPanel *panel_PicHolder;
    TMyPanel *panel_PicHolderCaption;
    TMyLabel *label_FilesAndSets;
    TMyLabel *bt_SelectAll;
    TMyLabel *bt_Rights;

signals:
    // A save run ended, after its end dialog when it shows one.
    void SaveFinished(bool cancelled);

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // A collapsible section of the left column: its panel shrinks to its
    // header when closed and keeps the full height it had open.
    struct TSection
    {
        TMyPanel *Panel = nullptr;
        TMyLabel *Header = nullptr;
        int FullHeight = 0;
        bool Open = true;
    };

    void BuildMenuColumn();
    void BuildSaveSection();
    void BuildAdvancedNaming();
    void BuildFormatChoice();
    TOutputFormat ChosenFormat() const;
    void SaveFormatChange();
    void BuildUploadSection();
    void BuildExporter();
    void ApplyColors();
    TMyLabel *MakeHeader(QWidget *parent, const char *name, const QString &caption);
    TMyLabel *MakeLink(QWidget *parent, const char *name, const QString &caption);
    QLineEdit *MakeNameEdit(const char *name, int maxLength, const QString &text);
    TMyLabel *MakeLegendTag(const char *name, const QString &tag, const QString &meaning, int top);
    void OpenSection(TSection &section, int hint, int headerCaption);
    void CloseSection(TSection &section);
    int CollapsedHeight(const TSection &section) const;
    void ShowHint(int index);

    void BindGridEvents();
    QStringList RunFiles() const;
    void MakeDefaultFolder();
    void StartSave();
    int AskExists(const QString &name);
    int AskFailed(const QString &name, const QString &why);
    void SaveProgress(int done, int total);
    void SaveRunFinished(bool cancelled);
    void SetSavingControls(bool saving);
    void ShowEndDialog(int mode, const QString &target);
    void StartNewBatch();
    void SetUploadingControls(bool uploading);

    TOMConfig *FConfig;
    TFrame_StatBar *FStatBar;
    TBatch *FBatch;
    TFlickr *FFlickr = nullptr;
    MView *FGrid = nullptr;
    QString FSaveFolder;
    TSection FSaveSection;
    TSection FUploadSection;
    TSaveRun *FRun = nullptr;
    // The batch IDs of the run's photos, in its order.
    QList<int> FRunIDs;
    // Set while a save asked for by SaveUnsavedPhotos runs.
    std::function<void()> FAfterSaved;
};
