#include "pages/importedit/saveurlthread.h"

#include <QFileInfo>
#include <QSystemSemaphore>

#include "platform/net/httpclient.h"

namespace {

const QString UserAgent = QStringLiteral("OmbrellePro");

// The slots are removed when the handle that created them is destroyed, so
// one handle stays open for the life of the program; workers open their own.
void KeepDownloadSlots()
{
    static QSystemSemaphore keeper(SaveURLSemaphoreName, SaveURLSlots, QSystemSemaphore::Open);
}

} // namespace

TSaveURLThread::TSaveURLThread(int itemId, const QString &url, const QString &targetFile, quint64 session,
                               QObject *parent)
    : QThread(parent)
    , ItemId(itemId)
    , URL(url)
    , TargetFile(targetFile)
    , Session(session)
{
    KeepDownloadSlots();
}

void TSaveURLThread::run()
{
    QSystemSemaphore downloadSlots(SaveURLSemaphoreName, SaveURLSlots, QSystemSemaphore::Open);
    if (!downloadSlots.acquire())
        return;
    if (!FAbandoned && !QFileInfo::exists(TargetFile) && !URL.isEmpty()) {
        try {
            DownloadURL(URL, TargetFile, &FAbandoned);
        } catch (const NetError &) {
            // A thumbnail that cannot be had keeps its placeholder.
        }
    }
    FReturnValue = 1;
    downloadSlots.release();
}

void DownloadURL(const QString &url, const QString &file, const std::atomic_bool *cancel)
{
    HttpClient http;
    http.setUserAgent(UserAgent);
    http.get(url, file, cancel);
}
