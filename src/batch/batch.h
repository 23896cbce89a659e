#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <vector>

#include "batch/rights.h"

class LockedFolder;
class TBatchHistory;

// A watermark layer position that the user dragged by hand on one photo.
struct TFloatWTMPos
{
    qint32 ObjId = 0;
    bool Active = false;
    qint32 X = 0;
    qint32 Y = 0;
};

// The hand-placed layer positions of one photo; owns its entries, whose
// addresses stay valid while the list lives.
class TFloatWTMList
{
public:
    TFloatWTMList() = default;
    Q_DISABLE_COPY(TFloatWTMList)

    TFloatWTMPos *Add(qint32 objId, qint32 x, qint32 y);
    TFloatWTMPos *Find(qint32 objId) const;
    int Count() const;
    TFloatWTMPos *At(int index) const;

private:
    std::vector<std::unique_ptr<TFloatWTMPos>> FEntries;
};

// Flickr metadata of a batch item; all zero or empty for a file from disk.
struct TBatchFlickrInfo
{
    bool IsSet = false;
    QString PrimaryPhotoId;
    QString FlickrId;
    QString Title;
    QString SetId;
    QString SetTitle;
    QString SourceURL;
    QString ThumbURL;
    qint32 Page = 0;
    qint32 Pages = 0;
    QString Description;
    QString Tags;
    QString Sets;
    // A video of the listing: shown with a mark, never imported.
    bool IsVideo = false;
};

// One photo of the batch. Created and freed only by TBatch.
struct TBatchItem
{
    qint32 ID = 0;
    QString OrigFile;
    QString WorkFile;
    QString CurFile;
    bool Selected = false;
    std::unique_ptr<TFloatWTMList> FloatWTM;
    TBatchFlickrInfo FlickrInfo;
    bool HasOwnOptions = false;
    qint32 ContentType = 0;
    qint32 SafetyLevel = 0;
    qint32 Privacy = 0;
    qint32 Hidden = 0;
    // Turned, resized or watermarked since it was last saved or uploaded:
    // the result exists only as the working copy, which goes with the batch.
    bool Unsaved = false;
    // The layer sets burned into it (AppliedLayersKey), so that the same
    // set is not burned twice unasked.
    QList<QByteArray> AppliedLayerSets;
};

// The photos the user is working on, with the scratch folder that holds
// their working copies. Owns its items; a slot may be null after DeleteItem
// until Pack runs, so that IDs stay valid meanwhile.
class TBatch
{
public:
    TBatch();
    ~TBatch();
    Q_DISABLE_COPY(TBatch)

    QString Name;
    QString BasePath;
    QString Path;
    QList<TBatchItem *> Items;
    bool Browsing = false;
    bool FromFlickr = false;
    QString FlickrUserId;
    // Written into every photo saved or uploaded; read from the data folder
    // at start, changed by the Rights dialog and by layer sets that carry
    // rights.
    TRights Rights;

    // The start of a new batch folder's name: the time to the second. A
    // number follows it, so that copies starting in the same second never
    // share a folder.
    static QString NewBatchName();
    // Clears the batch, removes the folder it held and makes a new one of
    // its own in the base path, held (locked) while this batch lives.
    // Returns the folder's name, empty when none could be made.
    QString NewBatch(const QString &basePath);
    // Removes the batch's own folder with its working copies.
    void RemoveFolder();
    void Clear();
    bool IsEmpty() const;
    // Whether a slot holds a photo: removed photos leave theirs empty.
    bool HasPhotos() const;
    TBatchItem *AddFile(const QString &path);
    // A photo downloaded into the batch folder; null (nothing added) when
    // the batch has no folder, where the download would land in the
    // process's current folder.
    TBatchItem *AddNew(const QString &fileName);
    bool DeleteItem(int id);
    bool IsBadID(int id) const;
    TBatchItem *GetItem(int id) const;
    bool HasWorkFile(int id) const;
    // Gives the item its working copy in the batch folder (a copy of the
    // original when `copy`); a copy to be written (not `copy`) of a format
    // not written here, HEIC or JPEG XL, is named as a JPEG.
    bool MakeWorkFile(int id, bool copy);
    int SelectedCount() const;
    // Photos whose edits would be lost with the batch (see Unsaved).
    int UnsavedCount() const;
    void Pack();
    static int FileSizeKB(const QString &path);
    int TotalSizeKB() const;
    // Removes what the base path holds but the folders running copies hold
    // (this one's included); only ever inside the data folder.
    bool ClearBatchesFolder() const;
    int FindListingItem(int page, const QString &setId) const;
    // The steps that can be undone; forgotten by Clear and Pack.
    TBatchHistory &History() const { return *FHistory; }

private:
    TBatchItem *AppendItem();
    QString UniqueWorkName(const TBatchItem &item) const;
    bool IsWorkNameTaken(const TBatchItem &item, const QString &fileName) const;

    std::unique_ptr<LockedFolder> FFolder;
    std::unique_ptr<TBatchHistory> FHistory;
};
