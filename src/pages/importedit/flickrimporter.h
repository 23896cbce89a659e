#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <memory>

class QColor;
class QImage;
class QPainter;
class QRect;
class TBatch;
struct TBatchItem;
class TFlickr;
class TFlickrBrowser;
class TFlickrProgressDlg;
class TFrame_ImportEdit;
class TFrame_StatBar;
struct TImportJob;
struct TImportResult;
class TSaveURLThread;

// The import page's Flickr side: it lists the signed-in account's sets and
// photos page by page in the page's grid, keeps the user's marks, fetches the
// listing's thumbnails in the background and imports the marked photos. The
// page owns it and forwards its handlers here; the listing itself lives in
// the batch and the browser.
class TFlickrImporter : public QObject
{
    Q_OBJECT

public:
    TFlickrImporter(TFrame_ImportEdit *page, TBatch *batch, TFrame_StatBar *statBar);
    ~TFlickrImporter() override;
    Q_DISABLE_COPY(TFlickrImporter)

    void SetFlickr(TFlickr *flickr);
    void SetLoginAction(QWidget *loginAction);
    TFlickrBrowser *Browser() const;
    // The page was emptied: thumbnails on their way are dropped and the
    // sign-in link comes back.
    void DropListing();

    // Replaces the empty batch with the account's top level listing.
    void StartBrowsing();
    void ShowListingPage(int setEntry);
    void OpenSet(int setEntry);
    void GoUp();
    void PreviousPage();
    void NextPage();
    // Downloads the marked photos; those that came become the batch.
    void ImportMarked();
    void CentreProgressDlg();

    TBatchItem *ItemOfCell(int index) const;
    // Set cells are folders: they open, they are never marked.
    bool IsSetCell(int index) const;
    void UpdateMarkCount();
    void ClearPageMarks();
    void SelectAllPhotoCells();
    // The caption strip of a listed cell, and the video tag on videos.
    void DrawListingCell(QPainter &painter, int index, const QRect &outline, const QRect &strip, const QColor &frame);

    // The import run's dialog, while one runs.
    TFlickrProgressDlg *ProgressDlg = nullptr;

private:
    struct TImportReport
    {
        int Marked = 0;
        int Imported = 0;
        int Videos = 0;
        QStringList Failures;
    };
    bool LoadListing(const QString &setId, int page, int &first);
    void ShowFlickrMessage(int kind, const QString &detail = QString());
    void ResumeThumbnails();
    void FetchThumbnail(const TBatchItem &item);
    void ThumbnailDownloaded(const TSaveURLThread &thread);
    QImage ListingPlaceholder() const;
    QList<int> ImportJobIds() const;
    TImportResult FetchPhotoOffUiThread(const TImportJob &job);
    void FinishImport();
    void ReportImport(const TImportReport &report);
    void DrawListingCaption(QPainter &painter, int index, const QRect &strip, const QColor &frame);
    void DrawVideoMark(QPainter &painter, const QRect &outline);

    TFrame_ImportEdit *FPage;
    TBatch *FBatch;
    TFrame_StatBar *FStatBar;
    std::unique_ptr<TFlickrBrowser> FBrowser;
    QPointer<QWidget> FLoginAction;
};
