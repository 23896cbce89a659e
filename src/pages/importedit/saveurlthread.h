#pragma once

#include <QString>
#include <QThread>

#include <atomic>

// Download slots shared by every running copy of the program.
inline const QString SaveURLSemaphoreName = QStringLiteral("SaveURLThreadsSemaphore");
inline constexpr int SaveURLSlots = 5;

// One background thumbnail download of a Flickr listing. It works on copies
// of the entry's ID, address and target file and never touches the batch, so
// the entry may be gone by the time it ends; Session names the browsing
// session that started it, so that a late completion can be recognised.
class TSaveURLThread : public QThread
{
    Q_OBJECT

public:
    TSaveURLThread(int itemId, const QString &url, const QString &targetFile, quint64 session,
                   QObject *parent = nullptr);

    const int ItemId;
    const QString URL;
    const QString TargetFile;
    const quint64 Session;
    // 1 when the thread ended as it should (the file is there unless the
    // download failed or was abandoned), 0 when waiting for a download slot
    // failed.
    int ReturnValue() const { return FReturnValue; }
    // Stops the download, or its wait for a slot, soon, leaving no file: the
    // photo's own file is about to be written under the same name.
    void Abandon() { FAbandoned = true; }

protected:
    void run() override;

private:
    int FReturnValue = 0;
    std::atomic_bool FAbandoned = false;
};

// Downloads without progress (thumbnails): the file is written whole or not
// at all. Throws NetError, also when cancel is set on the way.
void DownloadURL(const QString &url, const QString &file, const std::atomic_bool *cancel = nullptr);
