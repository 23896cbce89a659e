#pragma once

#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QSessionManager;
class TBatch;
class TFrame_Flickr;
class TFrame_Help;
class TFrame_ImportEdit;
class TFrame_SaveUpload;
class TFrame_StatBar;
class TFrame_WTM;
class TMyLabel;
class TMyPanel;
class TOMConfig;
class TTabList;

// The main window: header with logo, page tabs and account area, the pages,
// and the status strip. It owns the run's batch and settings, and switches
// pages only through GoToPage.
class TForm1 : public QWidget
{
    Q_OBJECT

public:
    enum { pgImportEdit, pgWTM, pgSaveUpload, pgHelp };

    explicit TForm1(QWidget *parent = nullptr);
    ~TForm1() override;
    Q_DISABLE_COPY(TForm1)

    // The page switch, for the tabs and for the pages' own "go on" steps.
    // Refuses pages that need photos while the batch is empty or browsing,
    // and asks before leaving unapplied watermark layers behind.
    void GoToPage(int pageIndex);
    // Puts the tab records' state on the screen.
    void TabsChanged();
    // Before the batch goes (window closed, new batch, session end): true
    // when no unsaved result would be lost, or the user discards them. When
    // the user saves them, the Save/Upload page saves them and `afterSaved`
    // runs once all are saved; false is returned then, and when the user
    // goes back.
    bool MayDropUnsavedWork(const std::function<void()> &afterSaved);

    TTabList *TabList() const { return FTabList.get(); }
    TBatch *Batch() const { return FBatch.get(); }
    TOMConfig *Config() const { return FConfig.get(); }

    TMyPanel *panel_FormHeader;
    QLabel *img_AppLogo;
    QWidget *shape_ActivePage;
    TMyPanel *panel_TabsHolder;
    TMyLabel *tab_ImportEdit;
    TMyLabel *tab_WTM;
    TMyLabel *tab_SaveUpload;
    TMyLabel *tab_Help;
    QWidget *panel_Flickr;
    TFrame_Flickr *frm_Flickr;
    TMyPanel *panel_PagesHolder;
    TFrame_StatBar *frm_StatBar;

    TFrame_ImportEdit *frm_ImportEdit = nullptr;
    TFrame_WTM *frm_WTM = nullptr;
    TFrame_SaveUpload *frm_SaveUpload = nullptr;
    TFrame_Help *frm_Help = nullptr;

protected:
    bool event(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void BuildControls();
    void BuildHeader();
    void BuildTabs();
    void CreatePages();
    void CreateTabList();
    void SetHotTrackColors();
    void PlaceHeaderParts();
    void tab_Click(TMyLabel *sender);
    void FormKeyDown();
    // Page keys: the next or previous page the batch allows, wrapping round.
    void AddPageKeys();
    void StepPage(int step);
    bool PageOpen(int pageIndex) const;
    // Header, page, status strip: Tab goes through them as they are read.
    void OrderFocusChain();
    // The header's login action asks first when a switch would take Replace away.
    bool ConfirmFlickrSwitch();
    void TellConfigProblem();
    // The desktop session is ending: the same question as on closing.
    void CommitData(QSessionManager &manager);

    std::unique_ptr<TOMConfig> FConfig;
    std::unique_ptr<TBatch> FBatch;
    std::unique_ptr<TTabList> FTabList;
    bool FActivated = false;
};

// The main window of the run.
extern TForm1 *Form1;
