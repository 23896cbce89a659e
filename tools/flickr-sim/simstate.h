#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

// Everything the simulated Flickr knows: accounts, photos, sets, frobs and
// tokens. Seeded from a JSON fixture and changed by the calls that write.
// Not thread-safe by itself; the server serialises access.

struct SimUser
{
    QString nsid;
    QString username;
    QString realname;
    QString location;
    bool pro = false;
    bool admin = false;
    int iconServer = 0;
    int iconFarm = 0;
    qint64 firstDate = 0;
    QString firstDateTaken;
    qint64 bandwidthMaxKb = 0;
    qint64 bandwidthUsedKb = 0;
    qint64 fileSizeMaxKb = 0;
    int setsRemaining = -1; // -1 means "lots"
    int contentType = 1;
    int safetyLevel = 1;
    int privacy = 1;
    int hidden = 1;
};

struct SimPhoto
{
    QString id;
    QString owner;
    QString secret;
    QString originalSecret;
    QString originalFormat = QStringLiteral("jpg");
    QString server;
    int farm = 1;
    QString title;
    QString description;
    QStringList tags; // raw tags in the order given
    bool isPublic = true;
    bool isFriend = false;
    bool isFamily = false;
    int license = 0;
    int rotation = 0;
    qint64 datePosted = 0;
    QString dateTaken;
    qint64 lastUpdate = 0;
    int width = 0;
    int height = 0;
    int safetyLevel = 1;
    int contentType = 1;
    int hidden = 1;
    QStringList sizeLabels; // empty: every standard size that fits
    bool isVideo = false;     // a video: its sizes say media="video", plus a player entry without width
    QByteArray originalBytes; // uploaded file; empty: a generated picture
};

struct SimSet
{
    QString id;
    QString owner;
    QString title;
    QString description;
    QString primary;
    QStringList photos;
};

struct SimGrant
{
    QString nsid;
    QString perms;
    QString secret; // OAuth's token secret
};

// An OAuth request token on its way to an access token.
struct SimRequestToken
{
    QString secret;
    QString nsid; // empty until the authorisation page approves it
    QString perms;
    QString verifier; // shown to the user on approval, "123-456-789"
};

struct SimFrob
{
    QString nsid; // empty until the authorisation page approves it
    QString perms;
    QString token; // set once exchanged, so a second getToken gives the same
};

class SimState
{
public:
    SimState() = default;

    // Reads the fixture; on failure returns false and sets error.
    bool load(const QString &fileName, QString *error);

    QString apiKey;
    QString sharedSecret;
    QString uploadFormat = QStringLiteral("rsp"); // or "uploader"
    // "frob": the old frob-and-token scheme; "oauth": today's Flickr, where
    // only OAuth 1.0a signs in and the frob page is gone.
    QString authScheme = QStringLiteral("frob");
    bool oauth() const { return authScheme == QLatin1String("oauth"); }

    QList<SimUser> users;
    QList<SimPhoto> photos;
    QList<SimSet> sets;
    QHash<QString, SimGrant> tokens;
    QHash<QString, SimFrob> frobs;
    QHash<QString, SimRequestToken> requestTokens;

    SimUser *findUser(const QString &nsidOrName);
    SimPhoto *findPhoto(const QString &id);
    SimSet *findSet(const QString &id);
    QList<const SimPhoto *> photosNotInSet(const QString &owner) const;
    int photoCount(const QString &owner) const;

    QString newFrob();
    QString newToken(const QString &nsid, const QString &perms);
    QString newRequestToken();
    static QString newVerifier();
    QString newPhotoId();
    QString newSetId();
    static QString newSecret();

    static bool isKnownPerms(const QString &perms);
    static int permsRank(const QString &perms);

private:
    qint64 m_counter = 0;
};
