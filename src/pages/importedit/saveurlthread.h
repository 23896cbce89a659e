#pragma once

#include <QString>
#include <QThread>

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
    // 1 when the file is there afterwards, 0 when no download slot was had.
    int ReturnValue() const { return FReturnValue; }

protected:
    void run() override;

private:
    int FReturnValue = 0;
};

// Downloads without progress (thumbnails): the file is written whole or not
// at all. Throws ENetError.
void DownloadURL(const QString &url, const QString &file);
