/*
 * Fills the simulated account data from a JSON fixture, then looks records up and mints ids,
 * tokens and secrets over the same lists. load reads users with their tokens, then photos, then
 * sets, and checks the references between them once all are in. It appends to the lists, so it
 * expects a fresh object. Later an async upload waits in tickets until a call of settleTickets
 * moves its photo into photos. Look-ups return pointers into the lists, which hold only until the
 * list next grows or shrinks.
 */
#include "simstate.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSet>

#include <algorithm>

namespace {

QStringList toStringList(const QJsonValue &value)
{
    QStringList list;
    const QJsonArray array = value.toArray();
    // Going through QVariant lets a fixture write ids or tags as strings or as bare numbers: [12,
    // "13"] gives "12" and "13". A value that is no array gives an empty list.
    for (const QJsonValue &item : array)
        list << item.toVariant().toString();
    return list;
}

QString toText(const QJsonValue &value, const QString &fallback = QString())
{
    // Only a missing or null value takes the fallback; an empty string in the fixture stays empty.
    if (value.isUndefined() || value.isNull())
        return fallback;
    return value.toVariant().toString();
}

bool toFlag(const QJsonValue &value, bool fallback)
{
    // Accepts true and false as well as 1 and 0, since fixtures may use either form. A missing or
    // null value takes the fallback.
    if (value.isUndefined() || value.isNull())
        return fallback;
    if (value.isBool())
        return value.toBool();
    return value.toInt() != 0;
}

SimUser readUser(const QJsonObject &o)
{
    SimUser u;
    u.nsid = toText(o.value(QStringLiteral("nsid")));
    // The nsid must be read before this, as it stands in for a missing username.
    u.username = toText(o.value(QStringLiteral("username")), u.nsid);
    u.realname = toText(o.value(QStringLiteral("realname")));
    u.location = toText(o.value(QStringLiteral("location")));
    u.pro = toFlag(o.value(QStringLiteral("pro")), false);
    u.admin = toFlag(o.value(QStringLiteral("admin")), false);
    u.iconServer = o.value(QStringLiteral("iconserver")).toInt(0);
    u.iconFarm = o.value(QStringLiteral("iconfarm")).toInt(0);
    u.firstDate = o.value(QStringLiteral("firstdate")).toInteger(0);
    u.firstDateTaken = toText(o.value(QStringLiteral("firstdatetaken")));
    const QJsonObject bandwidth = o.value(QStringLiteral("bandwidth")).toObject();
    // The mere presence of maxkb makes the account limited, even with the value 0. Without it the
    // number read below is just a filler beside the unlimited flag.
    u.bandwidthUnlimited = !bandwidth.contains(QStringLiteral("maxkb"));
    u.bandwidthMaxKb = bandwidth.value(QStringLiteral("maxkb")).toInteger(2097152);
    u.bandwidthUsedKb = bandwidth.value(QStringLiteral("usedkb")).toInteger(0);
    // Depends on pro having been read above: 20480 KB for a pro account, 5120 KB for a free one,
    // unless the fixture says otherwise.
    u.fileSizeMaxKb = o.value(QStringLiteral("filesize_maxkb")).toInteger(u.pro ? 20480 : 5120);
    // Both "lots" and a missing value end as -1, meaning no limit; a number such as 3 is kept as
    // it is.
    const QJsonValue remaining = o.value(QStringLiteral("sets_remaining"));
    if (remaining.isString() && remaining.toString() == QLatin1String("lots"))
        u.setsRemaining = -1;
    else
        u.setsRemaining = remaining.toInt(-1);
    const QJsonObject prefs = o.value(QStringLiteral("prefs")).toObject();
    u.contentType = prefs.value(QStringLiteral("content_type")).toInt(1);
    u.safetyLevel = prefs.value(QStringLiteral("safety_level")).toInt(1);
    u.privacy = prefs.value(QStringLiteral("privacy")).toInt(1);
    u.hidden = prefs.value(QStringLiteral("hidden")).toInt(1);
    return u;
}

SimPhoto readPhoto(const QJsonObject &o)
{
    SimPhoto p;
    p.id = toText(o.value(QStringLiteral("id")));
    p.owner = toText(o.value(QStringLiteral("owner")));
    // Without a secret in the fixture a random one is made, so it differs from one run to the
    // next; a test that expects a fixed address has to give it.
    p.secret = toText(o.value(QStringLiteral("secret")), SimState::newSecret());
    p.originalSecret = toText(o.value(QStringLiteral("originalsecret")), SimState::newSecret());
    p.originalFormat = toText(o.value(QStringLiteral("originalformat")), QStringLiteral("jpg"));
    p.server = toText(o.value(QStringLiteral("server")), QStringLiteral("1"));
    p.farm = o.value(QStringLiteral("farm")).toInt(1);
    p.title = toText(o.value(QStringLiteral("title")));
    p.description = toText(o.value(QStringLiteral("description")));
    p.tags = toStringList(o.value(QStringLiteral("tags")));
    p.isPublic = toFlag(o.value(QStringLiteral("ispublic")), true);
    p.isFriend = toFlag(o.value(QStringLiteral("isfriend")), false);
    p.isFamily = toFlag(o.value(QStringLiteral("isfamily")), false);
    p.license = o.value(QStringLiteral("license")).toInt(0);
    p.rotation = o.value(QStringLiteral("rotation")).toInt(0);
    // The upload date comes first because the two dates below fall back on it. With no dates
    // given, 1200000000 makes the taken date "2008-01-10 21:20:00", in UTC so that it does not
    // depend on the machine's time zone.
    p.datePosted = o.value(QStringLiteral("dateupload")).toInteger(1200000000);
    p.dateTaken = toText(o.value(QStringLiteral("datetaken")),
                         QDateTime::fromSecsSinceEpoch(p.datePosted, Qt::UTC)
                             .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    p.lastUpdate = o.value(QStringLiteral("lastupdate")).toInteger(p.datePosted);
    p.width = o.value(QStringLiteral("width")).toInt(1024);
    p.height = o.value(QStringLiteral("height")).toInt(768);
    p.sizeLabels = toStringList(o.value(QStringLiteral("sizes")));
    p.isVideo = o.value(QStringLiteral("media")).toString() == QLatin1String("video");
    return p;
}

// A photo, or with "repeat": n, n photos numbered on from its id, each with
// its number after the title and secrets of its own, for long listings.
QList<SimPhoto> readPhotos(const QJsonObject &o)
{
    const int repeat = o.value(QStringLiteral("repeat")).toInt(0);
    // Without repeat the photo keeps its own title, id and secrets; repeat 1 also gives one photo,
    // but with " 1" after the title.
    if (repeat <= 0)
        return {readPhoto(o)};
    QList<SimPhoto> list;
    for (int i = 0; i < repeat; ++i) {
        SimPhoto photo = readPhoto(o);
        // With id 500 and repeat 3 the ids are 500, 501 and 502. An id that is no number converts
        // to 0, so the first copy becomes "0" and load rejects it.
        photo.id = QString::number(photo.id.toLongLong() + i);
        photo.title += QStringLiteral(" %1").arg(i + 1);
        photo.secret = SimState::newSecret();
        photo.originalSecret = SimState::newSecret();
        // Spaces the copies one minute apart, which gives listings by upload date a definite
        // order. The last update follows, replacing one set in the fixture; the taken date stays
        // the same for all copies.
        photo.datePosted += i * 60;
        photo.lastUpdate = photo.datePosted;
        list << photo;
    }
    return list;
}

SimSet readSet(const QJsonObject &o)
{
    SimSet s;
    s.id = toText(o.value(QStringLiteral("id")));
    s.owner = toText(o.value(QStringLiteral("owner")));
    s.title = toText(o.value(QStringLiteral("title")));
    s.description = toText(o.value(QStringLiteral("description")));
    s.photos = toStringList(o.value(QStringLiteral("photos")));
    // The first listed photo is the default cover, so photos must be read first. value(0) gives an
    // empty string for a set without photos, where indexing would fail.
    s.primary = toText(o.value(QStringLiteral("primary")), s.photos.value(0));
    return s;
}

QString randomDigits(int count)
{
    QString digits;
    for (int i = 0; i < count; ++i)
        digits += QChar(u'0' + QRandomGenerator::global()->bounded(10));
    return digits;
}

QString randomHex(int count)
{
    static const char hex[] = "0123456789abcdef";
    QString text;
    // bounded(16) yields 0 to 15, which keeps the index off the terminating zero of the array.
    for (int i = 0; i < count; ++i)
        text += QLatin1Char(hex[QRandomGenerator::global()->bounded(16)]);
    return text;
}

} // namespace

// Returns at the first problem and leaves what was read so far in place, so a state whose load
// failed should be thrown away. error must not be null, as it is written without a test.
bool SimState::load(const QString &fileName, QString *error)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Cannot read the fixture %1: %2").arg(fileName, file.errorString());
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
    // Catches both text that does not parse and valid JSON whose root is something else, such as
    // an array.
    if (!doc.isObject()) {
        *error = QStringLiteral("The fixture %1 is no JSON object: %2 at offset %3")
                     .arg(fileName, parseError.errorString())
                     .arg(parseError.offset);
        return false;
    }
    const QJsonObject root = doc.object();
    apiKey = toText(root.value(QStringLiteral("api_key")));
    sharedSecret = toText(root.value(QStringLiteral("shared_secret")));
    uploadFormat = toText(root.value(QStringLiteral("upload_format")), QStringLiteral("rsp"));
    authScheme = toText(root.value(QStringLiteral("auth_scheme")), QStringLiteral("oauth"));
    // Passes the current value as the default, so the 500 of the class stays when the fixture is
    // silent.
    ticketMs = root.value(QStringLiteral("ticket_ms")).toInt(ticketMs);
    if (authScheme != QLatin1String("frob") && authScheme != QLatin1String("oauth")) {
        *error = QStringLiteral("The fixture %1: \"auth_scheme\" is \"frob\" or \"oauth\"").arg(fileName);
        return false;
    }
    if (apiKey.isEmpty() || sharedSecret.isEmpty()) {
        *error = QStringLiteral("The fixture %1 lacks \"api_key\" or \"shared_secret\"").arg(fileName);
        return false;
    }

    const QJsonArray userArray = root.value(QStringLiteral("users")).toArray();
    for (const QJsonValue &value : userArray) {
        const QJsonObject o = value.toObject();
        users << readUser(o);
        const QJsonArray grants = o.value(QStringLiteral("tokens")).toArray();
        for (const QJsonValue &grant : grants) {
            const QJsonObject g = grant.toObject();
            // A token belongs to the user it is nested in, the one just appended. It gets write
            // permission and a random OAuth secret unless the fixture names them; a token listed
            // twice keeps the later entry.
            tokens.insert(toText(g.value(QStringLiteral("token"))),
                          {users.last().nsid, toText(g.value(QStringLiteral("perms")), QStringLiteral("write")),
                           toText(g.value(QStringLiteral("secret")), randomHex(16))});
        }
    }
    const QJsonArray photoArray = root.value(QStringLiteral("photos")).toArray();
    for (const QJsonValue &value : photoArray)
        photos << readPhotos(value.toObject());
    const QJsonArray setArray = root.value(QStringLiteral("sets")).toArray();
    for (const QJsonValue &value : setArray)
        sets << readSet(value.toObject());

    // The checks run after all reading, so the order of the sections in the fixture does not
    // matter.
    for (auto grant = tokens.cbegin(); grant != tokens.cend(); ++grant) {
        if (!isKnownPerms(grant->perms)) {
            *error = QStringLiteral("The fixture %1: token %2 has the unknown permission \"%3\" (read, write, delete)")
                         .arg(fileName, grant.key(), grant->perms);
            return false;
        }
    }
    QSet<QString> ids;
    for (const SimPhoto &photo : std::as_const(photos)) {
        if (!findUser(photo.owner)) {
            *error = QStringLiteral("The fixture %1: photo %2 has the unknown owner \"%3\"")
                         .arg(fileName, photo.id, photo.owner);
            return false;
        }
        // newPhotoId counts up from the highest id, so ids have to be numbers. toLongLong gives 0
        // for text that is no number, which this test refuses along with negative ids.
        if (photo.id.toLongLong() <= 0 || ids.contains(photo.id)) {
            *error = QStringLiteral("The fixture %1: photo id \"%2\" is no positive number or is used twice")
                         .arg(fileName, photo.id);
            return false;
        }
        ids.insert(photo.id);
    }
    for (const SimSet &set : std::as_const(sets)) {
        for (const QString &id : set.photos) {
            if (!findPhoto(id)) {
                *error = QStringLiteral("The fixture %1: set %2 lists the unknown photo %3").arg(fileName, set.id, id);
                return false;
            }
        }
    }
    return true;
}

// Matches either the nsid or the username and returns the first hit in list order, or null. The
// pointer leads into users, so changes made through it change the state.
SimUser *SimState::findUser(const QString &nsidOrName)
{
    for (SimUser &user : users) {
        if (user.nsid == nsidOrName || user.username == nsidOrName)
            return &user;
    }
    return nullptr;
}

SimPhoto *SimState::findPhoto(const QString &id)
{
    for (SimPhoto &photo : photos) {
        if (photo.id == id)
            return &photo;
    }
    return nullptr;
}

SimSet *SimState::findSet(const QString &id)
{
    for (SimSet &set : sets) {
        if (set.id == id)
            return &set;
    }
    return nullptr;
}

QList<const SimPhoto *> SimState::photosNotInSet(const QString &owner) const
{
    QList<const SimPhoto *> result;
    for (const SimPhoto &photo : photos) {
        if (photo.owner != owner)
            continue;
        // Membership in any set counts, whoever owns that set. The result keeps the order of
        // photos.
        const bool inSet = std::any_of(sets.cbegin(), sets.cend(),
                                       [&](const SimSet &set) { return set.photos.contains(photo.id); });
        if (!inSet)
            result << &photo;
    }
    return result;
}

int SimState::photoCount(const QString &owner) const
{
    // Async uploads that are still pending are not counted, as their photos are not in the list
    // yet.
    return int(std::count_if(photos.cbegin(), photos.cend(),
                             [&](const SimPhoto &photo) { return photo.owner == owner; }));
}

QString SimState::newFrob()
{
    const QString frob = QStringLiteral("72157%1-%2-%3").arg(randomDigits(12), randomHex(16), randomDigits(6));
    // Registers the frob with an empty nsid, which marks it as not yet approved.
    frobs.insert(frob, {});
    return frob;
}

QString SimState::newToken(const QString &nsid, const QString &perms)
{
    const QString token = QStringLiteral("72157%1-%2").arg(randomDigits(12), randomHex(16));
    // The grant is valid from here on. perms is stored unchecked, so the caller must pass a known
    // permission.
    tokens.insert(token, {nsid, perms, randomHex(16)});
    return token;
}

QString SimState::newRequestToken()
{
    const QString token = QStringLiteral("72157%1-%2").arg(randomDigits(12), randomHex(16));
    // Only the token secret is set; nsid, perms and verifier stay empty until the user approves.
    requestTokens.insert(token, {randomHex(16), {}, {}, {}});
    return token;
}

QString SimState::newVerifier()
{
    // Nine digits in three groups: 123456789 becomes "123-456-789". Nothing is stored here; the
    // caller has to keep the verifier with its request token.
    const QString digits = randomDigits(9);
    return digits.left(3) + u'-' + digits.mid(3, 3) + u'-' + digits.mid(6);
}

QString SimState::newPhotoId()
{
    qint64 highest = 0;
    for (const SimPhoto &photo : std::as_const(photos))
        highest = std::max(highest, photo.id.toLongLong());
    // Ticket photos count too, since their ids are taken before they reach photos. With 500 the
    // highest stored id and 501 waiting in a ticket, the next is 502; with neither, it is 1. The
    // id is not reserved until the caller stores it.
    for (const SimTicket &ticket : std::as_const(tickets))
        highest = std::max(highest, ticket.photo.id.toLongLong());
    return QString::number(highest + 1);
}

QString SimState::newTicketId()
{
    // Shares m_counter with newSetId, so ticket ids may skip numbers but do not repeat within one
    // state. The first possible one is 100001.
    return QString::number(100000 + ++m_counter);
}

void SimState::settleTickets(qint64 nowMs)
{
    for (SimTicket &ticket : tickets) {
        // A ticket settles once, so repeated calls cannot store its photo twice. One due at 1500
        // is still pending at 1499 and settles at 1500.
        if (ticket.complete != 0 || ticket.dueMs > nowMs)
            continue;
        ticket.complete = ticket.fails ? 2 : 1;
        // nowMs is in milliseconds, the photo dates in seconds. The photo is dated by the call
        // that settles it, not by its due time.
        ticket.imported = nowMs / 1000;
        if (ticket.complete == 1 && !ticket.isReplace) {
            ticket.photo.datePosted = ticket.imported;
            ticket.photo.lastUpdate = ticket.imported;
            // Appending can move the list in memory, so pointers from findPhoto or photosNotInSet
            // must not be kept across this call.
            photos << ticket.photo;
        }
    }
}

QString SimState::newSetId()
{
    QString id;
    // Counter 1 gives 72157600000000001. The loop steps past ids that sets of the fixture already
    // use.
    do {
        id = QStringLiteral("7215760%1").arg(QString::number(++m_counter).rightJustified(10, u'0'));
    } while (findSet(id));
    return id;
}

QString SimState::newSecret()
{
    return randomHex(10);
}

bool SimState::isKnownPerms(const QString &perms)
{
    return permsRank(perms) > 0;
}

int SimState::permsRank(const QString &perms)
{
    // The ranks rise with the rights, so a grant covers a call when its rank is at least the one
    // needed. Unknown, empty or differently cased names get 0, which isKnownPerms relies on.
    if (perms == QLatin1String("read"))
        return 1;
    if (perms == QLatin1String("write"))
        return 2;
    if (perms == QLatin1String("delete"))
        return 3;
    return 0;
}
