/*
 * Finds the deployment file, reads its settings and builds a client from them. Load starts from a
 * record of defaults, and hosts and numbers that are missing or unusable keep them, so having no
 * file still gives a full record, only without key and secret. Neither Load nor CreateClient
 * checks these two; HasCredentials is the separate test.
 */
#include "flickrdeployment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include "batch/appdatafolder.h"
#include "flickr/dflickr.h"
#include "platform/ini/inidocument.h"

namespace {

const QString FileBaseName = QStringLiteral("deployment.ini");
const QString Section = QStringLiteral("Flickr");

QString ReadHost(const IniDocument &ini, const QString &key, const QString &fallback)
{
    QString host = ini.readString(Section, key, QString()).trimmed();
    // The endpoint paths start with a slash, so "host/" would give "host//services/rest/". A value
    // of slashes alone ends up empty and takes the fallback.
    while (host.endsWith(u'/'))
        host.chop(1);
    return host.isEmpty() ? fallback : host;
}

bool IsHex(const QString &text, int length)
{
    // The pattern matches empty text too; the size comparison is what refuses a missing key.
    static const QRegularExpression hex(QStringLiteral("^[0-9a-fA-F]*$"));
    return text.size() == length && hex.match(text).hasMatch();
}

} // namespace

QString TFlickrDeployment::FindFile(const QString &dataFolder, const QString &programDir)
{
    for (const QString &folder : {dataFolder, programDir}) {
        // An empty folder name would make the candidate relative to the working directory.
        if (folder.isEmpty())
            continue;
        const QString candidate = QDir(folder).filePath(FileBaseName);
        if (QFileInfo::exists(candidate))
            return candidate;
    }
    return QString();
}

TFlickrDeployment TFlickrDeployment::Load()
{
    return Load(FindFile(AppDataFolder, QCoreApplication::applicationDirPath()));
}

TFlickrDeployment TFlickrDeployment::Load(const QString &fileName)
{
    TFlickrDeployment deployment;
    if (fileName.isEmpty())
        return deployment;
    IniDocument ini(fileName);
    if (!ini.load()) {
        // FileName stays empty here, so ErrorString tells this case from having no file.
        deployment.ErrorString = ini.errorString();
        return deployment;
    }
    deployment.FileName = fileName;
    deployment.ApiKey = ini.readString(Section, QStringLiteral("ApiKey"), QString()).trimmed();
    deployment.SharedSecret = ini.readString(Section, QStringLiteral("SharedSecret"), QString()).trimmed();
    TFlickrHosts &hosts = deployment.Hosts;
    hosts.Rest = ReadHost(ini, QStringLiteral("RestHost"), hosts.Rest);
    hosts.Upload = ReadHost(ini, QStringLiteral("UploadHost"), hosts.Upload);
    hosts.Web = ReadHost(ini, QStringLiteral("WebHost"), hosts.Web);
    hosts.StaticImages = ReadHost(ini, QStringLiteral("StaticHost"), hosts.StaticImages);
    hosts.BuddyIconFarm = ReadHost(ini, QStringLiteral("BuddyIconFarmHost"), hosts.BuddyIconFarm);
    const QString scheme = ini.readString(Section, QStringLiteral("AuthScheme"), QString()).trimmed();
    deployment.AuthScheme = scheme.compare(QLatin1String("frob"), Qt::CaseInsensitive) == 0 ? asFrob : asOAuth;
    bool ok = false;
    // Empty or non-numeric text clears ok and keeps the default; 0 passes, as the pacer takes it
    // for no limit.
    const int calls = ini.readString(Section, QStringLiteral("CallsPerHour"), QString()).trimmed().toInt(&ok);
    if (ok && calls >= 0)
        deployment.CallsPerHour = calls;
    const int stall = ini.readString(Section, QStringLiteral("StallSeconds"), QString()).trimmed().toInt(&ok);
    if (ok && stall > 0)
        deployment.StallSeconds = stall;
    // "5, x, 10" gives 5000 and 10000 ms: bad entries are dropped singly, and a list without a
    // good one keeps the policy's own waits.
    const QString waits = ini.readString(Section, QStringLiteral("LostAnswerWaits"), QString()).trimmed();
    if (!waits.isEmpty()) {
        QList<int> storeWaitsMs;
        for (const QString &part : waits.split(u',')) {
            const int seconds = part.trimmed().toInt(&ok);
            if (ok && seconds >= 0)
                storeWaitsMs << seconds * 1000;
        }
        if (!storeWaitsMs.isEmpty())
            deployment.RetryPolicy.StoreWaitsMs = storeWaitsMs;
    }
    return deployment;
}

bool TFlickrDeployment::HasCredentials() const
{
    return IsHex(ApiKey, 32) && IsHex(SharedSecret, 16);
}

std::unique_ptr<TFlickr> TFlickrDeployment::CreateClient() const
{
    // Each client has its own pacer, so two clients made from one record each get the full hourly
    // budget.
    auto flickr = std::make_unique<TFlickr>(ApiKey, SharedSecret, Hosts, AuthScheme);
    flickr->Pacer().SetCallsPerHour(CallsPerHour);
    flickr->Http().setTimeouts(20, StallSeconds);
    return flickr;
}
