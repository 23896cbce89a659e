#pragma once

#include <QString>

// Where the Flickr services live. Only the paths below these bases are fixed;
// the bases are deployment settings, so tests and the demo can point them at
// a local simulator.
struct TFlickrHosts
{
    QString Rest = QStringLiteral("https://api.flickr.com");
    QString Upload = QStringLiteral("https://up.flickr.com");
    QString Web = QStringLiteral("https://www.flickr.com");
    QString StaticImages = QStringLiteral("https://live.staticflickr.com");
    // "{farm}" stands for the farm number.
    QString BuddyIconFarm = QStringLiteral("https://farm{farm}.staticflickr.com");

    QString RestEndpoint() const { return Rest + QStringLiteral("/services/rest/"); }
    QString AuthPage() const { return Web + QStringLiteral("/services/auth/"); }
    QString OAuthRequestToken() const { return Web + QStringLiteral("/services/oauth/request_token"); }
    QString OAuthAuthorize() const { return Web + QStringLiteral("/services/oauth/authorize"); }
    QString OAuthAccessToken() const { return Web + QStringLiteral("/services/oauth/access_token"); }
    QString UploadEndpoint() const { return Upload + QStringLiteral("/services/upload/"); }
    QString ReplaceEndpoint() const { return Upload + QStringLiteral("/services/replace/"); }
    QString FarmHost(quint32 farm) const
    {
        return QString(BuddyIconFarm).replace(QStringLiteral("{farm}"), QString::number(farm));
    }
};
