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
    // Today's accounts have no monthly limit; a fixture may still set one.
    bool bandwidthUnlimited = true;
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

// An upload sent with async=1: Flickr answers with the ticket at once and
// stores the photo when its processing ends (or fails).
struct SimTicket
{
    QString id;
    qint64 dueMs = 0;
    bool fails = false;
    int complete = 0; // 0 pending, 1 complete, 2 failed
    SimPhoto photo;   // stored when due; a replace has been applied already
    bool isReplace = false;
    qint64 imported = 0;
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
    QString authScheme = QStringLiteral("oauth");
    bool oauth() const { return authScheme == QLatin1String("oauth"); }

    QList<SimUser> users;
    QList<SimPhoto> photos;
    QList<SimSet> sets;
    QHash<QString, SimGrant> tokens;
    QHash<QString, SimFrob> frobs;
    QHash<QString, SimRequestToken> requestTokens;
    QList<SimTicket> tickets;
    // How long an async upload stays pending before Flickr has stored it.
    int ticketMs = 500;
    // A free account holds at most this many photos.
    static constexpr int FreePhotoLimit = 1000;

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
    QString newTicketId();
    // Stores the photos of the tickets whose processing has ended by now.
    void settleTickets(qint64 nowMs);
    QString newSetId();
    static QString newSecret();

    static bool isKnownPerms(const QString &perms);
    static int permsRank(const QString &perms);

private:
    qint64 m_counter = 0;
};
