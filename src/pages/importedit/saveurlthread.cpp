#include "pages/importedit/saveurlthread.h"

#include <QFileInfo>

#include "platform/net/httpclient.h"
#include "platform/threads/namedsemaphore.h"

namespace {

const QString UserAgent = QStringLiteral("OmbrellePro");

} // namespace

TSaveURLThread::TSaveURLThread(int itemId, const QString &url, const QString &targetFile, quint64 session,
                               QObject *parent)
    : QThread(parent)
    , ItemId(itemId)
    , URL(url)
    , TargetFile(targetFile)
    , Session(session)
{
}

void TSaveURLThread::run()
{
    NamedSemaphore downloadSlots(SaveURLSemaphoreName, SaveURLSlots);
    // Abandoned while waiting: it ends at once, quietly, without a slot.
    if (!downloadSlots.acquire(&FAbandoned)) {
        FReturnValue = FAbandoned ? 1 : 0;
        return;
    }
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
