#include "batch.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include "batch/appdatafolder.h"
#include "batch/batchhistory.h"
#include "batch/outputformat.h"
#include "platform/imaging/imagefile.h"
#include "platform/shell/lockedfolder.h"
#include "platform/shell/wholefile.h"

namespace {

bool SameFile(const QString &a, const QString &b)
{
    return QDir::cleanPath(QFileInfo(a).absoluteFilePath())
        == QDir::cleanPath(QFileInfo(b).absoluteFilePath());
}

// The name without its last extension: the watermark step changes only the
// extension of a working copy, so names that differ only there still clash.
QString Stem(const QString &path)
{
    return QFileInfo(path).completeBaseName();
}

// A failed copy leaves no partial working copy, and a link under its name
// is never written through.
bool CopyReplacing(const QString &from, const QString &to)
{
    return copyWholeFile(from, to, true) == CopyResult::Copied;
}

} // namespace

TFloatWTMPos *TFloatWTMList::Add(qint32 objId, qint32 x, qint32 y)
{
    FEntries.push_back(std::make_unique<TFloatWTMPos>(TFloatWTMPos{objId, true, x, y}));
    return FEntries.back().get();
}

TFloatWTMPos *TFloatWTMList::Find(qint32 objId) const
{
    for (const auto &entry : FEntries)
        if (entry->ObjId == objId)
            return entry.get();
    return nullptr;
}

int TFloatWTMList::Count() const
{
    return int(FEntries.size());
}

TFloatWTMPos *TFloatWTMList::At(int index) const
{
    return index >= 0 && index < Count() ? FEntries[size_t(index)].get() : nullptr;
}

TBatch::TBatch()
    : FFolder(std::make_unique<LockedFolder>()), FHistory(std::make_unique<TBatchHistory>(*this))
{
}

TBatch::~TBatch()
{
    Clear();
}

QString TBatch::NewBatchName()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss_"));
}

QString TBatch::NewBatch(const QString &basePath)
{
    Name = NewBatchName();
    if (!basePath.isEmpty())
        BasePath = basePath;
    Clear();
    // The working copies there belong to no photo any more.
    RemoveFolder();
    // Without a batches folder there is nowhere safe to put the batch; an
    // empty base must not turn into the file system's root.
    if (BasePath.isEmpty())
        return {};
    if (!BasePath.endsWith(u'/'))
        BasePath += u'/';
    if (!FFolder->create(BasePath, Name))
        return {};
    Name = FFolder->name();
    Path = FFolder->path();
    return Name;
}

void TBatch::RemoveFolder()
{
    FFolder->remove();
    Path.clear();
}

void TBatch::Clear()
{
    FHistory->Clear();
    qDeleteAll(Items);
    Items.clear();
    Browsing = false;
    FromFlickr = false;
}

bool TBatch::IsEmpty() const
{
    return Items.isEmpty();
}

bool TBatch::HasPhotos() const
{
    return std::any_of(Items.cbegin(), Items.cend(), [](const TBatchItem *item) { return item != nullptr; });
}

TBatchItem *TBatch::AppendItem()
{
    auto *item = new TBatchItem;
    item->ID = qint32(Items.size());
    Items.append(item);
    return item;
}

TBatchItem *TBatch::AddFile(const QString &path)
{
    if (path.isEmpty())
        return nullptr;
    TBatchItem *item = AppendItem();
    item->OrigFile = path;
    while (item->OrigFile.size() > 1 && item->OrigFile.endsWith(u'/'))
        item->OrigFile.chop(1);
    item->CurFile = item->OrigFile;
    return item;
}

TBatchItem *TBatch::AddNew(const QString &fileName)
{
    if (Path.isEmpty())
        return nullptr;
    TBatchItem *item = AppendItem();
    // Names come from Flickr answers: keep only a plain file name so that
    // no answer can place a file outside the batch folder.
    QString name = QFileInfo(fileName).fileName();
    if (name.isEmpty() || name == u"." || name == u"..")
        name = QString::number(item->ID) + QStringLiteral(".imp");
    item->WorkFile = Path + name;
    item->CurFile = item->WorkFile;
    return item;
}

bool TBatch::DeleteItem(int id)
{
    TBatchItem *item = GetItem(id);
    if (!item)
        return false;
    if (!item->WorkFile.isEmpty())
        QFile::remove(item->WorkFile);
    Items[id] = nullptr;
    delete item;
    return true;
}

bool TBatch::IsBadID(int id) const
{
    return id < 0 || id >= Items.size();
}

TBatchItem *TBatch::GetItem(int id) const
{
    return IsBadID(id) ? nullptr : Items[id];
}

bool TBatch::HasWorkFile(int id) const
{
    const TBatchItem *item = GetItem(id);
    return item && !item->WorkFile.isEmpty();
}

bool TBatch::IsWorkNameTaken(const TBatchItem &item, const QString &fileName) const
{
    const QString target = Path + fileName;
    if (SameFile(target, item.OrigFile))
        return true;
    const QString stem = Stem(fileName);
    for (const TBatchItem *other : Items) {
        if (!other || other == &item)
            continue;
        if (!other->OrigFile.isEmpty() && SameFile(other->OrigFile, target))
            return true;
        // An item without a working copy yet would get its source's name.
        const QString &claimed = other->WorkFile.isEmpty() ? other->OrigFile : other->WorkFile;
        if (!claimed.isEmpty() && Stem(claimed) == stem)
            return true;
    }
    // A removed photo that undo may bring back keeps its working copy's name.
    for (const TBatchItem *held : FHistory->HeldItems())
        if (!held->WorkFile.isEmpty() && Stem(held->WorkFile) == stem)
            return true;
    return false;
}

QString TBatch::UniqueWorkName(const TBatchItem &item) const
{
    const QString plain = QFileInfo(item.OrigFile).fileName();
    QString name = plain;
    for (int n = 1; IsWorkNameTaken(item, name); ++n) {
        name = n == 1 ? QStringLiteral("%1_%2").arg(item.ID).arg(plain)
                      : QStringLiteral("%1_%2_%3").arg(item.ID).arg(n).arg(plain);
    }
    return name;
}

bool TBatch::MakeWorkFile(int id, bool copy)
{
    TBatchItem *item = GetItem(id);
    if (!item)
        return false;
    if (!item->WorkFile.isEmpty()) {
        item->CurFile = item->WorkFile;
        return true;
    }
    if (Path.isEmpty() || item->OrigFile.isEmpty())
        return false;
    QString workFile = Path + UniqueWorkName(*item);
    if (copy && !CopyReplacing(item->OrigFile, workFile))
        return false;
    // An edit writes its working copy in the format the name gives; one this
    // program does not write (HEIC, JPEG XL) becomes a JPEG. Only the
    // extension changes, and names are kept apart by what precedes it.
    if (!copy && Imaging::formatForPath(workFile).isEmpty())
        workFile = NameForFormat(workFile, "jpeg");
    item->WorkFile = workFile;
    item->CurFile = workFile;
    return true;
}

int TBatch::SelectedCount() const
{
    int count = 0;
    for (const TBatchItem *item : Items)
        if (item && item->Selected)
            ++count;
    return count;
}

int TBatch::UnsavedCount() const
{
    return int(std::count_if(Items.cbegin(), Items.cend(), [](const TBatchItem *item) {
        return item && item->Unsaved;
    }));
}

void TBatch::Pack()
{
    // The steps name photos by IDs that are about to change.
    FHistory->Clear();
    Items.removeAll(nullptr);
    Items.squeeze();
    for (int i = 0; i < Items.size(); ++i)
        Items[i]->ID = i;
}

int TBatch::FileSizeKB(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    return int(file.size() / 1024);
}

int TBatch::TotalSizeKB() const
{
    int total = 0;
    for (const TBatchItem *item : Items) {
        if (!item || item->FlickrInfo.IsSet)
            continue;
        const int size = FileSizeKB(item->CurFile);
        if (size > 0)
            total += size;
    }
    return total;
}

bool TBatch::ClearBatchesFolder() const
{
    // Only ever empty a folder strictly inside the data folder, judged after
    // resolving links, so that a wrong or linked BasePath deletes nothing.
    if (BasePath.isEmpty() || AppDataFolder.isEmpty())
        return false;
    const QString base = QFileInfo(BasePath).canonicalFilePath();
    const QString data = QFileInfo(AppDataFolder).canonicalFilePath();
    if (base.isEmpty() || data.isEmpty() || !base.startsWith(data + u'/'))
        return false;
    return LockedFolder::removeUnheld(base);
}

int TBatch::FindListingItem(int page, const QString &setId) const
{
    for (int i = 0; i < Items.size(); ++i) {
        const TBatchItem *item = Items[i];
        if (item && item->FlickrInfo.Page == page && item->FlickrInfo.SetId == setId)
            return i;
    }
    return -1;
}
