/*
 * Answers API calls by reading and changing the simulator's in-memory state. A static table ties
 * each method name to its signature rule, permission rank and handler; rule() reports the first
 * two and run() calls the handler without enforcing them. Handlers take parameters from call.form
 * and the signed-in user from call.caller, look up records in m_state and return XML or a failure
 * code. upload() and replace() stand outside the table and meet in storeUpload(), which may leave
 * a ticket for checkTickets() to report. No lock is taken here, so callers must keep calls on one
 * state apart.
 */
#include "simmethods.h"

#include <QBuffer>
#include <QDateTime>
#include <QHash>
#include <QImageReader>
#include <QUrl>

#include <algorithm>
#include <functional>

#include "simpictures.h"
#include "simstate.h"
#include "simxml.h"

namespace {

// Ranks stored in the method table and handed out by rule(). None fits calls that work without a
// token, such as the ones that obtain or check one.
enum Perm { None = 0, Read = 1, Write = 2 };

QString flag(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

// Flickr's "media" extra of photo lists: photo or video.
void appendMedia(SimAttrs &attrs, const SimPhoto &photo, const QStringList &extras)
{
    if (extras.contains(QStringLiteral("media")))
        attrs.append({QStringLiteral("media"), photo.isVideo ? QStringLiteral("video") : QStringLiteral("photo")});
}

qint64 nowSeconds()
{
    return QDateTime::currentSecsSinceEpoch();
}

// One page cut out of a list: first is the index of its first item and end is one past its last,
// so first == end is an empty page.
struct Paging
{
    int page;
    int perPage;
    int pages;
    int total;
    int first;
    int end;
};

// Flickr's paging: an empty or non-positive value takes the default, and a
// page size is capped at 500.
Paging paging(const SimCall &call, int defaultPerPage, int total)
{
    Paging p;
    // Text that is not a number converts to 0 and so takes the default as well.
    p.perPage = call.form.value(QStringLiteral("per_page")).toInt();
    if (p.perPage <= 0)
        p.perPage = defaultPerPage;
    p.perPage = std::min(p.perPage, 500);
    p.page = std::max(call.form.value(QStringLiteral("page")).toInt(), 1);
    p.total = total;
    // Rounded up: 250 items at 100 a page make (250 + 99) / 100 = 3 pages, and an empty list makes
    // 0.
    p.pages = (total + p.perPage - 1) / p.perPage;
    // Clamping to the total makes a page past the end empty instead of out of range. With 250
    // items at 100 a page, page 3 covers 200 to 249, and page 4 gets first = end = 250 while still
    // reporting itself as page 4.
    p.first = std::min(total, (p.page - 1) * p.perPage);
    p.end = std::min(total, p.first + p.perPage);
    return p;
}

SimAttrs pagingAttrs(const Paging &p)
{
    return {{QStringLiteral("page"), QString::number(p.page)},
            {QStringLiteral("pages"), QString::number(p.pages)},
            {QStringLiteral("perpage"), QString::number(p.perPage)},
            {QStringLiteral("total"), QString::number(p.total)}};
}

// Without a primary photo in the state the result is empty and the two output values are not
// touched, so callers must initialise them before the call.
QString primarySecret(SimState &state, const SimSet &set, QString *server, int *farm)
{
    const SimPhoto *primary = state.findPhoto(set.primary);
    if (!primary)
        return {};
    *server = primary->server;
    *farm = primary->farm;
    return primary->secret;
}

// Image formats Flickr accepts, by what Qt reads from the bytes.
QString uploadFormatOf(const QByteArray &data, QSize *size)
{
    // The reader opens the buffer itself. The decision rests on the bytes alone, so neither the
    // file name nor the declared content type matters. The size can come back invalid for damaged
    // data, which storeUpload() checks separately.
    QBuffer buffer;
    buffer.setData(data);
    QImageReader reader(&buffer);
    const QByteArray format = reader.format();
    *size = reader.size();
    if (format == "jpeg" || format == "jpg")
        return QStringLiteral("jpg");
    if (format == "png" || format == "gif")
        return QString::fromLatin1(format);
    return {};
}

// A flag field of an upload: "1" or "0", or the account's default when empty.
bool uploadFlag(const SimForm &form, const QString &name, bool fallback)
{
    // A value that is neither empty nor "1" switches the flag off, so an explicit "0" overrides a
    // default that is on.
    const QString value = form.value(name);
    return value.isEmpty() ? fallback : value == QLatin1String("1");
}

int uploadCode(const SimForm &form, const QString &name, int fallback)
{
    bool ok = false;
    // A missing field and text that is not a number both take the fallback. A number is passed on
    // as it is, with no range check here.
    const int value = form.value(name).toInt(&ok);
    return ok ? value : fallback;
}

// Title, description, tags and the options of an upload; like Flickr, a
// missing title becomes the file name without extension, and missing options
// take the account's defaults (privacy 1 public ... 5 private).
void applyUploadFields(const SimForm &form, const SimUser &user, const QString &fileName, SimPhoto &photo)
{
    photo.title = form.value(QStringLiteral("title"));
    // "a.b.jpg" has dots, so the last section is dropped and "a.b" remains. A name without a dot
    // is kept whole, because dropping its single section would leave nothing.
    if (photo.title.isEmpty())
        photo.title = fileName.section(u'.', 0, fileName.count(u'.') > 0 ? -2 : -1);
    photo.description = form.value(QStringLiteral("description"));
    photo.tags = SimMethods::splitTags(form.value(QStringLiteral("tags")));
    // The account's privacy number is unfolded into three flags: 2 sets friend, 3 sets family, 4
    // sets both, and 5 sets none. Each flag can still be overridden by its own field,
    // independently of the others.
    photo.isPublic = uploadFlag(form, QStringLiteral("is_public"), user.privacy == 1);
    photo.isFriend = uploadFlag(form, QStringLiteral("is_friend"), user.privacy == 2 || user.privacy == 4);
    photo.isFamily = uploadFlag(form, QStringLiteral("is_family"), user.privacy == 3 || user.privacy == 4);
    photo.safetyLevel = uploadCode(form, QStringLiteral("safety_level"), user.safetyLevel);
    photo.contentType = uploadCode(form, QStringLiteral("content_type"), user.contentType);
    photo.hidden = uploadCode(form, QStringLiteral("hidden"), user.hidden);
}

} // namespace

// The methods the desktop client calls, with what real Flickr demands of
// them: a signature, and the permission of the token.
const QHash<QString, SimMethods::Entry> &SimMethods::table()
{
    // Wraps a member function so that the object is supplied at the time of the call. The table
    // can therefore be static and shared by every SimMethods instance, because no entry holds a
    // pointer to one.
    const auto with = [](SimResult (SimMethods::*handler)(const SimCall &)) {
        return [handler](SimMethods &methods, const SimCall &call) { return (methods.*handler)(call); };
    };
    // The attribute name is captured by value, since the wrapper lives in the static table long
    // after the argument is gone. It lets one handler serve the four preference methods.
    const auto prefs = [](const QString &attribute) {
        return [attribute](SimMethods &methods, const SimCall &call) { return methods.prefsGet(call, attribute); };
    };
    // Built once, on the first call. A row holds whether a signature is needed, the permission
    // rank and the handler, in that order. A new method becomes known to both rule() and run() by
    // adding a row here.
    static const QHash<QString, Entry> entries = {
        {QStringLiteral("flickr.test.echo"), {false, None, with(&SimMethods::echo)}},
        {QStringLiteral("flickr.test.login"), {true, Read, with(&SimMethods::testLogin)}},
        {QStringLiteral("flickr.auth.getFrob"), {true, None, with(&SimMethods::getFrob)}},
        {QStringLiteral("flickr.auth.getToken"), {true, None, with(&SimMethods::getToken)}},
        {QStringLiteral("flickr.auth.checkToken"), {true, None, with(&SimMethods::checkToken)}},
        {QStringLiteral("flickr.auth.oauth.checkToken"), {true, None, with(&SimMethods::oauthCheckToken)}},
        {QStringLiteral("flickr.people.getInfo"), {false, None, with(&SimMethods::peopleGetInfo)}},
        {QStringLiteral("flickr.people.getUploadStatus"), {true, Read, with(&SimMethods::peopleGetUploadStatus)}},
        {QStringLiteral("flickr.photos.getInfo"), {false, None, with(&SimMethods::photosGetInfo)}},
        {QStringLiteral("flickr.photos.getNotInSet"), {true, Read, with(&SimMethods::photosGetNotInSet)}},
        {QStringLiteral("flickr.photos.getSizes"), {false, None, with(&SimMethods::photosGetSizes)}},
        {QStringLiteral("flickr.photos.setMeta"), {true, Write, with(&SimMethods::photosSetMeta)}},
        {QStringLiteral("flickr.photos.setTags"), {true, Write, with(&SimMethods::photosSetTags)}},
        {QStringLiteral("flickr.photosets.addPhoto"), {true, Write, with(&SimMethods::photosetsAddPhoto)}},
        {QStringLiteral("flickr.photosets.create"), {true, Write, with(&SimMethods::photosetsCreate)}},
        {QStringLiteral("flickr.photosets.getInfo"), {false, None, with(&SimMethods::photosetsGetInfo)}},
        {QStringLiteral("flickr.photosets.getPhotos"), {false, None, with(&SimMethods::photosetsGetPhotos)}},
        {QStringLiteral("flickr.photosets.getList"), {false, None, with(&SimMethods::photosetsGetList)}},
        {QStringLiteral("flickr.urls.getUserProfile"), {false, None, with(&SimMethods::urlsGetUserProfile)}},
        {QStringLiteral("flickr.prefs.getContentType"), {true, Read, prefs(QStringLiteral("content_type"))}},
        {QStringLiteral("flickr.prefs.getSafetyLevel"), {true, Read, prefs(QStringLiteral("safety_level"))}},
        {QStringLiteral("flickr.prefs.getPrivacy"), {true, Read, prefs(QStringLiteral("privacy"))}},
        {QStringLiteral("flickr.prefs.getHidden"), {true, Read, prefs(QStringLiteral("hidden"))}},
        {QStringLiteral("flickr.photos.upload.checkTickets"), {false, None, with(&SimMethods::checkTickets)}},
    };
    return entries;
}

SimMethodRule SimMethods::rule(const QString &method)
{
    // An unknown name yields a default-constructed rule, while a known one starts with true, so
    // the caller can tell the two apart before it looks at signature or permission.
    const auto it = table().constFind(method);
    if (it == table().cend())
        return {};
    return {true, it->needsSignature, it->permsRank};
}

SimResult SimMethods::run(const QString &method, SimCall &call)
{
    // Whoever calls this must have applied rule() first. Handlers listed with Read or Write use
    // call.caller without testing it for null.
    const auto it = table().constFind(method);
    if (it == table().cend())
        return SimResult::failure(112, QStringLiteral("Method \"%1\" not found").arg(method));
    return it->handler(*this, call);
}

QString SimMethods::photoPageUrl(const QString &baseUrl, const SimUser &owner, const QString &photoId)
{
    // Relies on photosUrl() ending in a slash. For user "a b" and photo 12 the path is
    // /photos/a%20b/12/.
    return photosUrl(baseUrl, owner) + photoId + u'/';
}

QString SimMethods::profileUrl(const QString &baseUrl, const SimUser &user)
{
    return baseUrl + QStringLiteral("/people/") + QString::fromLatin1(QUrl::toPercentEncoding(user.username))
           + u'/';
}

QString SimMethods::photosUrl(const QString &baseUrl, const SimUser &user)
{
    // The user name is percent-encoded because it may hold spaces or slashes that would break the
    // path. The closing slash is part of the contract: callers append an id or "sets/" directly.
    return baseUrl + QStringLiteral("/photos/") + QString::fromLatin1(QUrl::toPercentEncoding(user.username))
           + u'/';
}

// Flickr's machine form of a tag: lower case, letters and digits only.
QString SimMethods::cleanTag(const QString &raw)
{
    QString clean;
    // "New York!" becomes "newyork". A tag made of punctuation alone becomes empty, and nothing
    // here drops it.
    for (const QChar c : raw.toLower()) {
        if (c.isLetterOrNumber())
            clean += c;
    }
    return clean;
}

// Tags are separated by spaces; double quotes keep a tag with spaces whole.
QStringList SimMethods::splitTags(const QString &text)
{
    QStringList tags;
    QString current;
    bool quoted = false;
    // The text red "new york" blue gives three tags: red, new york and blue. A quote merely
    // toggles the mode and does not end a tag, so a"b c"d is the single tag ab cd.
    for (const QChar c : text) {
        if (c == u'"') {
            quoted = !quoted;
        } else if (c.isSpace() && !quoted) {
            if (!current.isEmpty())
                tags << current;
            current.clear();
        } else {
            current += c;
        }
    }
    // The last tag has no space after it and is added here. When a quote is not closed, everything
    // after it ends up in this tag, trimmed at both ends.
    if (!current.trimmed().isEmpty())
        tags << current.trimmed();
    return tags;
}

SimResult SimMethods::echo(const SimCall &call)
{
    SimXml xml;
    // The parameters come back in name order, because they are held in a QMap, and not in the
    // order they were sent.
    for (auto it = call.form.params.cbegin(); it != call.form.params.cend(); ++it)
        xml.text(it.key(), it.value());
    return SimResult::success(xml.result());
}

SimResult SimMethods::testLogin(const SimCall &call)
{
    // The caller is used without a null test. The Read rank in the table stands for the
    // precondition that a user is signed in.
    return SimResult::success(SimXml()
                                  .open(QStringLiteral("user"), {{QStringLiteral("id"), call.caller->nsid}})
                                  .text(QStringLiteral("username"), call.caller->username)
                                  .close(QStringLiteral("user"))
                                  .result());
}

SimResult SimMethods::getFrob(const SimCall &)
{
    // A new frob cannot be exchanged straight away: getToken() refuses it until a user id has been
    // attached to it.
    return SimResult::success(SimXml().text(QStringLiteral("frob"), m_state.newFrob()).result());
}

SimResult SimMethods::getToken(const SimCall &call)
{
    // The iterator refers to the stored frob, so the token written through it below is remembered.
    const auto it = m_state.frobs.find(call.form.value(QStringLiteral("frob")));
    // Today's Flickr never approves a frob.
    if (m_state.oauth() || it == m_state.frobs.end() || it->nsid.isEmpty())
        return SimResult::failure(108, QStringLiteral("Invalid frob"));
    // The token is made on the first exchange and kept with the frob, so repeating the call
    // returns the same token instead of issuing another.
    if (it->token.isEmpty())
        it->token = m_state.newToken(it->nsid, it->perms);
    return SimResult::success(authBlock(it->token));
}

SimResult SimMethods::checkToken(const SimCall &call)
{
    const QString token = call.form.value(QStringLiteral("auth_token"));
    // This test must come before authBlock(), which expects a token that is in the state.
    if (!m_state.tokens.contains(token))
        return SimResult::failure(98, QStringLiteral("Invalid auth token"));
    return SimResult::success(authBlock(token));
}

SimResult SimMethods::oauthCheckToken(const SimCall &call)
{
    const QString token = call.form.value(QStringLiteral("oauth_token"));
    // With the frob scheme in force the answer is a failure even for a token that exists. The
    // answer otherwise has the same layout as checkToken(), inside an "oauth" element.
    if (!m_state.oauth() || !m_state.tokens.contains(token))
        return SimResult::failure(98, QStringLiteral("Invalid auth token"));
    return SimResult::success(authBlock(token, QStringLiteral("oauth")));
}

QString SimMethods::authBlock(const QString &token, const QString &element)
{
    // An unknown token would give an empty grant here, and the user is dereferenced below without
    // a test. Callers must therefore pass a stored token whose user is in the state.
    const SimGrant grant = m_state.tokens.value(token);
    const SimUser *user = m_state.findUser(grant.nsid);
    return SimXml()
        .open(element)
        .text(QStringLiteral("token"), token)
        .text(QStringLiteral("perms"), grant.perms)
        .empty(QStringLiteral("user"), {{QStringLiteral("nsid"), user->nsid},
                                        {QStringLiteral("username"), user->username},
                                        {QStringLiteral("fullname"), user->realname}})
        .close(element)
        .result();
}

SimUser *SimMethods::userOrCaller(const SimCall &call)
{
    // An absent user_id means the caller. The result is null for an unknown id and also for an
    // anonymous call without an id, so callers have to test it.
    const QString userId = call.form.value(QStringLiteral("user_id"));
    if (userId.isEmpty())
        return call.caller;
    return m_state.findUser(userId);
}

SimPhoto *SimMethods::visiblePhoto(const SimCall &call, const QString &id)
{
    SimPhoto *photo = m_state.findPhoto(id);
    if (!photo)
        return nullptr;
    // A photo that is not public is shown to its owner alone; the friend and family flags do not
    // open it to others. A hidden photo and a missing one both give null, so the answer does not
    // reveal which it was.
    if (!photo->isPublic && !(call.caller && call.caller->nsid == photo->owner))
        return nullptr;
    return photo;
}

SimPhoto *SimMethods::ownPhoto(const SimCall &call, const QString &id)
{
    SimPhoto *photo = m_state.findPhoto(id);
    // The guard for methods that change a photo or put it in a set. Being public is not enough,
    // and an anonymous call gets null as well.
    if (!photo || !call.caller || photo->owner != call.caller->nsid)
        return nullptr;
    return photo;
}

SimResult SimMethods::peopleGetInfo(const SimCall &call)
{
    // Unlike userOrCaller(), an absent user_id does not fall back to the caller here but is looked
    // up as it stands.
    const SimUser *user = m_state.findUser(call.form.value(QStringLiteral("user_id")));
    if (!user)
        return SimResult::failure(1, QStringLiteral("User not found"));
    // A date of 0 or less stands for no first upload and is sent as an empty element, so a client
    // does not read it as 1970.
    const QString firstDate = user->firstDate > 0 ? QString::number(user->firstDate) : QString();
    return SimResult::success(SimXml()
                                  .open(QStringLiteral("person"),
                                        {{QStringLiteral("nsid"), user->nsid},
                                         {QStringLiteral("isadmin"), flag(user->admin)},
                                         {QStringLiteral("ispro"), flag(user->pro)},
                                         {QStringLiteral("iconserver"), QString::number(user->iconServer)},
                                         {QStringLiteral("iconfarm"), QString::number(user->iconFarm)}})
                                  .text(QStringLiteral("username"), user->username)
                                  .text(QStringLiteral("realname"), user->realname)
                                  .text(QStringLiteral("location"), user->location)
                                  .text(QStringLiteral("photosurl"), photosUrl(call.baseUrl, *user))
                                  .text(QStringLiteral("profileurl"), profileUrl(call.baseUrl, *user))
                                  .open(QStringLiteral("photos"))
                                  .text(QStringLiteral("firstdate"), firstDate)
                                  .text(QStringLiteral("firstdatetaken"), user->firstDateTaken)
                                  .text(QStringLiteral("count"), QString::number(m_state.photoCount(user->nsid)))
                                  .close(QStringLiteral("photos"))
                                  .close(QStringLiteral("person"))
                                  .result());
}

SimResult SimMethods::peopleGetUploadStatus(const SimCall &call)
{
    const SimUser *user = call.caller;
    // An unlimited account reports its full allowance as remaining, whatever it has used.
    // Otherwise the difference is held at 0: with 1000 kB allowed and 1200 used, 0 remains and not
    // -200.
    const qint64 remaining = user->bandwidthUnlimited ? user->bandwidthMaxKb
                                                      : std::max<qint64>(0, user->bandwidthMaxKb - user->bandwidthUsedKb);
    const int created = int(std::count_if(m_state.sets.cbegin(), m_state.sets.cend(),
                                          [&](const SimSet &set) { return set.owner == user->nsid; }));
    // A negative number of remaining sets means no limit, which is sent as the word "lots".
    // Clients therefore cannot count on a number in this attribute.
    const QString setsRemaining =
        user->setsRemaining < 0 ? QStringLiteral("lots") : QString::number(user->setsRemaining);
    return SimResult::success(
        SimXml()
            .open(QStringLiteral("user"), {{QStringLiteral("id"), user->nsid}, {QStringLiteral("ispro"), flag(user->pro)}})
            .text(QStringLiteral("username"), user->username)
            .empty(QStringLiteral("bandwidth"),
                   {{QStringLiteral("maxbytes"), QString::number(user->bandwidthMaxKb * 1024)},
                    {QStringLiteral("maxkb"), QString::number(user->bandwidthMaxKb)},
                    {QStringLiteral("usedbytes"), QString::number(user->bandwidthUsedKb * 1024)},
                    {QStringLiteral("usedkb"), QString::number(user->bandwidthUsedKb)},
                    {QStringLiteral("remainingbytes"), QString::number(remaining * 1024)},
                    {QStringLiteral("remainingkb"), QString::number(remaining)},
                    {QStringLiteral("unlimited"), flag(user->bandwidthUnlimited)}})
            .empty(QStringLiteral("filesize"), {{QStringLiteral("maxbytes"), QString::number(user->fileSizeMaxKb * 1024)},
                                                {QStringLiteral("maxkb"), QString::number(user->fileSizeMaxKb)}})
            .empty(QStringLiteral("sets"),
                   {{QStringLiteral("created"), QString::number(created)}, {QStringLiteral("remaining"), setsRemaining}})
            .close(QStringLiteral("user"))
            .result());
}

SimResult SimMethods::photosGetInfo(const SimCall &call)
{
    const SimPhoto *photo = visiblePhoto(call, call.form.value(QStringLiteral("photo_id")));
    const QString secret = call.form.value(QStringLiteral("secret"));
    // The secret is optional, but one that is given has to match. It does not open a private
    // photo, since visiblePhoto() has already decided that. Both refusals use the same answer.
    if (!photo || (!secret.isEmpty() && secret != photo->secret))
        return SimResult::failure(1, QStringLiteral("Photo not found"));
    // The owner is dereferenced without a test, so the state must hold a user for each photo that
    // can be shown.
    const SimUser *owner = m_state.findUser(photo->owner);
    const bool isOwner = call.caller && call.caller->nsid == photo->owner;
    SimAttrs photoAttrs = {{QStringLiteral("id"), photo->id},
                           {QStringLiteral("secret"), photo->secret},
                           {QStringLiteral("server"), photo->server},
                           {QStringLiteral("farm"), QString::number(photo->farm)},
                           {QStringLiteral("isfavorite"), QStringLiteral("0")},
                           {QStringLiteral("license"), QString::number(photo->license)},
                           {QStringLiteral("rotation"), QString::number(photo->rotation)}};
    // Flickr shows the original's secret only to those allowed to fetch it.
    if (isOwner || owner->pro) {
        photoAttrs << qMakePair(QStringLiteral("originalsecret"), photo->originalSecret)
                   << qMakePair(QStringLiteral("originalformat"), photo->originalFormat);
    }
    // The chain leaves the photo and tags elements open on purpose. The loop below fills in the
    // tags, and the closing calls after it must follow in reverse order.
    SimXml xml;
    xml.open(QStringLiteral("photo"), photoAttrs)
        .empty(QStringLiteral("owner"), {{QStringLiteral("nsid"), owner->nsid},
                                         {QStringLiteral("username"), owner->username},
                                         {QStringLiteral("realname"), owner->realname},
                                         {QStringLiteral("location"), owner->location}})
        .text(QStringLiteral("title"), photo->title)
        .text(QStringLiteral("description"), photo->description)
        .empty(QStringLiteral("visibility"), {{QStringLiteral("ispublic"), flag(photo->isPublic)},
                                              {QStringLiteral("isfriend"), flag(photo->isFriend)},
                                              {QStringLiteral("isfamily"), flag(photo->isFamily)}})
        .empty(QStringLiteral("dates"), {{QStringLiteral("posted"), QString::number(photo->datePosted)},
                                         {QStringLiteral("taken"), photo->dateTaken},
                                         {QStringLiteral("takengranularity"), QStringLiteral("0")},
                                         {QStringLiteral("lastupdate"), QString::number(photo->lastUpdate)}})
        .empty(QStringLiteral("permissions"),
               {{QStringLiteral("permcomment"), QStringLiteral("3")}, {QStringLiteral("permaddmeta"), QStringLiteral("2")}})
        .empty(QStringLiteral("editability"), {{QStringLiteral("cancomment"), flag(isOwner)},
                                               {QStringLiteral("canaddmeta"), flag(isOwner)}})
        .text(QStringLiteral("comments"), QStringLiteral("0"))
        .empty(QStringLiteral("notes"))
        .open(QStringLiteral("tags"));
    for (int i = 0; i < photo->tags.size(); ++i) {
        const QString &raw = photo->tags.at(i);
        // The element text is the cleaned form and the raw attribute keeps what the user typed, so
        // "New York" appears as newyork with raw "New York". Tag ids end in a position counted
        // from 1, which means they shift when the tag list is replaced.
        xml.text(QStringLiteral("tag"), cleanTag(raw),
                 {{QStringLiteral("id"), QStringLiteral("%1-%2-%3").arg(owner->nsid, photo->id).arg(i + 1)},
                  {QStringLiteral("author"), owner->nsid},
                  {QStringLiteral("raw"), raw}});
    }
    xml.close(QStringLiteral("tags"))
        .open(QStringLiteral("urls"))
        .text(QStringLiteral("url"), photoPageUrl(call.baseUrl, *owner, photo->id),
              {{QStringLiteral("type"), QStringLiteral("photopage")}})
        .close(QStringLiteral("urls"))
        .close(QStringLiteral("photo"));
    return SimResult::success(xml.result());
}

SimResult SimMethods::photosGetNotInSet(const SimCall &call)
{
    const qint64 minUpload = call.form.value(QStringLiteral("min_upload_date")).toLongLong();
    QList<const SimPhoto *> photos = m_state.photosNotInSet(call.caller->nsid);
    // An absent date converts to 0 and so removes nothing posted since 1970. A photo posted
    // exactly at the given second stays. Filtering before paging() makes the total and the page
    // count describe the filtered list.
    photos.removeIf([minUpload](const SimPhoto *photo) { return photo->datePosted < minUpload; });
    // Names have to match exactly and are not trimmed, so a space after a comma makes that extra
    // go unnoticed.
    const QStringList extras = call.form.value(QStringLiteral("extras")).split(u',', Qt::SkipEmptyParts);
    const Paging p = paging(call, 100, int(photos.size()));
    SimXml xml;
    xml.open(QStringLiteral("photos"), pagingAttrs(p));
    for (int i = p.first; i < p.end; ++i) {
        const SimPhoto *photo = photos.at(i);
        SimAttrs attrs = {{QStringLiteral("id"), photo->id},
                          {QStringLiteral("owner"), photo->owner},
                          {QStringLiteral("secret"), photo->secret},
                          {QStringLiteral("server"), photo->server},
                          {QStringLiteral("farm"), QString::number(photo->farm)},
                          {QStringLiteral("title"), photo->title},
                          {QStringLiteral("ispublic"), flag(photo->isPublic)},
                          {QStringLiteral("isfriend"), flag(photo->isFriend)},
                          {QStringLiteral("isfamily"), flag(photo->isFamily)}};
        if (extras.contains(QStringLiteral("date_upload")))
            attrs.append({QStringLiteral("dateupload"), QString::number(photo->datePosted)});
        // The one extra "o_dims" produces two attributes, the original's width and height.
        if (extras.contains(QStringLiteral("o_dims"))) {
            attrs.append({QStringLiteral("o_width"), QString::number(photo->width)});
            attrs.append({QStringLiteral("o_height"), QString::number(photo->height)});
        }
        appendMedia(attrs, *photo, extras);
        xml.empty(QStringLiteral("photo"), attrs);
    }
    xml.close(QStringLiteral("photos"));
    return SimResult::success(xml.result());
}

SimResult SimMethods::photosGetSizes(const SimCall &call)
{
    const SimPhoto *photo = visiblePhoto(call, call.form.value(QStringLiteral("photo_id")));
    if (!photo)
        return SimResult::failure(1, QStringLiteral("Photo not found"));
    const SimUser *owner = m_state.findUser(photo->owner);
    const QString page = photoPageUrl(call.baseUrl, *owner, photo->id);
    SimXml xml;
    xml.open(QStringLiteral("sizes"), {{QStringLiteral("canblog"), QStringLiteral("1")},
                                       {QStringLiteral("canprint"), QStringLiteral("1")},
                                       {QStringLiteral("candownload"), QStringLiteral("1")}});
    const QList<SimSize> sizes = SimPictures::sizes(*photo);
    for (const SimSize &size : sizes) {
        // The original has its own secret and file format, while the other sizes share the photo's
        // secret and are JPEG. For photo 12 with secret ab, the suffix "m" gives 12_ab_m.jpg, an
        // empty suffix gives 12_ab.jpg, and an original with secret cd in PNG gives 12_cd_o.png.
        const bool original = size.suffix == QLatin1String("o");
        const QString file = original ? QStringLiteral("%1_%2_o.%3").arg(photo->id, photo->originalSecret,
                                                                          photo->originalFormat)
                                      : QStringLiteral("%1_%2%3.jpg")
                                            .arg(photo->id, photo->secret,
                                                 size.suffix.isEmpty() ? QString() : u'_' + size.suffix);
        xml.empty(QStringLiteral("size"),
                  {{QStringLiteral("label"), size.label},
                   {QStringLiteral("width"), QString::number(size.size.width())},
                   {QStringLiteral("height"), QString::number(size.size.height())},
                   {QStringLiteral("source"), call.baseUrl + u'/' + photo->server + u'/' + file},
                   {QStringLiteral("url"), page + QStringLiteral("sizes/") + size.pageCode + u'/' },
                   {QStringLiteral("media"), QStringLiteral("photo")}});
    }
    // Today's Flickr lists a video's still pictures as photo sizes, then its
    // video streams.
    if (photo->isVideo) {
        xml.empty(QStringLiteral("size"),
                  {{QStringLiteral("label"), QStringLiteral("Video Player")},
                   {QStringLiteral("width"), QString::number(photo->width)},
                   {QStringLiteral("height"), QString::number(photo->height)},
                   {QStringLiteral("source"), page + QStringLiteral("player/")},
                   {QStringLiteral("url"), page},
                   {QStringLiteral("media"), QStringLiteral("video")}});
        // Each side is capped on its own: a video of 1280 x 720 is listed as 640 x 480, and one of
        // 320 x 240 keeps its size.
        xml.empty(QStringLiteral("size"),
                  {{QStringLiteral("label"), QStringLiteral("Site MP4")},
                   {QStringLiteral("width"), QString::number(std::min(photo->width, 640))},
                   {QStringLiteral("height"), QString::number(std::min(photo->height, 480))},
                   {QStringLiteral("source"), page + QStringLiteral("play/site/") + photo->secret + u'/'},
                   {QStringLiteral("url"), page},
                   {QStringLiteral("media"), QStringLiteral("video")}});
    }
    xml.close(QStringLiteral("sizes"));
    return SimResult::success(xml.result());
}

SimResult SimMethods::photosSetMeta(const SimCall &call)
{
    SimPhoto *photo = ownPhoto(call, call.form.value(QStringLiteral("photo_id")));
    if (!photo)
        return SimResult::failure(1, QStringLiteral("Photo not found"));
    // Both fields are overwritten. A parameter the client leaves out reads as empty and therefore
    // clears the stored text.
    photo->title = call.form.value(QStringLiteral("title"));
    photo->description = call.form.value(QStringLiteral("description"));
    photo->lastUpdate = nowSeconds();
    return SimResult::success({});
}

SimResult SimMethods::photosSetTags(const SimCall &call)
{
    SimPhoto *photo = ownPhoto(call, call.form.value(QStringLiteral("photo_id")));
    if (!photo)
        return SimResult::failure(1, QStringLiteral("Photo not found"));
    // The new list replaces the old one instead of adding to it, so an empty "tags" removes every
    // tag. The raw spelling is stored, and cleanTag() is applied when the photo is described.
    photo->tags = splitTags(call.form.value(QStringLiteral("tags")));
    photo->lastUpdate = nowSeconds();
    return SimResult::success({});
}

SimResult SimMethods::photosetsAddPhoto(const SimCall &call)
{
    SimSet *set = m_state.findSet(call.form.value(QStringLiteral("photoset_id")));
    // A set of another user is reported as not found, like one that does not exist.
    if (!set || set->owner != call.caller->nsid)
        return SimResult::failure(1, QStringLiteral("Photoset not found"));
    const SimPhoto *photo = ownPhoto(call, call.form.value(QStringLiteral("photo_id")));
    if (!photo)
        return SimResult::failure(2, QStringLiteral("Photo not found"));
    // Keeps a photo from appearing twice in one set. New photos go to the end, and
    // photosetsGetPhotos() lists them in this order.
    if (set->photos.contains(photo->id))
        return SimResult::failure(3, QStringLiteral("Photo already in set"));
    set->photos << photo->id;
    return SimResult::success({});
}

SimResult SimMethods::photosetsCreate(const SimCall &call)
{
    const QString title = call.form.value(QStringLiteral("title"));
    if (title.isEmpty())
        return SimResult::failure(1, QStringLiteral("No title specified"));
    const SimPhoto *primary = ownPhoto(call, call.form.value(QStringLiteral("primary_photo_id")));
    if (!primary)
        return SimResult::failure(2, QStringLiteral("Photo not found"));
    SimUser *user = call.caller;
    // 0 means that no more sets may be made, a positive number is counted down, and a negative one
    // is unlimited and stays as it is. The title and photo checks come first, so a refused call
    // does not use up a set.
    if (user->setsRemaining == 0)
        return SimResult::failure(3, QStringLiteral("Can't create any more sets"));
    if (user->setsRemaining > 0)
        --user->setsRemaining;
    SimSet set;
    set.id = m_state.newSetId();
    set.owner = user->nsid;
    set.title = title;
    set.description = call.form.value(QStringLiteral("description"));
    // The primary photo is also the first member. A new set is therefore not empty, and its
    // primary can be found among its photos.
    set.primary = primary->id;
    set.photos << primary->id;
    m_state.sets << set;
    return SimResult::success(
        SimXml()
            .empty(QStringLiteral("photoset"),
                   {{QStringLiteral("id"), set.id},
                    {QStringLiteral("url"), photosUrl(call.baseUrl, *user) + QStringLiteral("sets/") + set.id + u'/'}})
            .result());
}

SimResult SimMethods::photosetsGetInfo(const SimCall &call)
{
    const SimSet *set = m_state.findSet(call.form.value(QStringLiteral("photoset_id")));
    if (!set)
        return SimResult::failure(1, QStringLiteral("Photoset not found"));
    const SimUser *owner = m_state.findUser(set->owner);
    // These stay empty and 0 when the primary photo is no longer in the state, and the answer is
    // then sent with those values.
    QString server;
    int farm = 0;
    const QString secret = primarySecret(m_state, *set, &server, &farm);
    // The photo count covers every member of the set, private ones included, whereas
    // photosetsGetPhotos() counts what the caller may see. A missing owner just leaves the user
    // name empty.
    return SimResult::success(SimXml()
                                  .open(QStringLiteral("photoset"),
                                        {{QStringLiteral("id"), set->id},
                                         {QStringLiteral("owner"), set->owner},
                                         {QStringLiteral("username"), owner ? owner->username : QString()},
                                         {QStringLiteral("primary"), set->primary},
                                         {QStringLiteral("secret"), secret},
                                         {QStringLiteral("server"), server},
                                         {QStringLiteral("farm"), QString::number(farm)},
                                         {QStringLiteral("photos"), QString::number(set->photos.size())}})
                                  .text(QStringLiteral("title"), set->title)
                                  .text(QStringLiteral("description"), set->description)
                                  .close(QStringLiteral("photoset"))
                                  .result());
}

SimResult SimMethods::photosetsGetPhotos(const SimCall &call)
{
    const SimSet *set = m_state.findSet(call.form.value(QStringLiteral("photoset_id")));
    if (!set)
        return SimResult::failure(1, QStringLiteral("Photoset not found"));
    // Photos the caller may not see, and ids without a photo, are left out before paging. Pages
    // are therefore filled up, and the total is the number of visible photos: for 3 members of
    // which one is private, a stranger gets a total of 2.
    QList<const SimPhoto *> visible;
    for (const QString &id : set->photos) {
        if (const SimPhoto *photo = visiblePhoto(call, id))
            visible << photo;
    }
    const SimUser *owner = m_state.findUser(set->owner);
    const Paging p = paging(call, 500, int(visible.size()));
    // The page size is sent under two names, per_page and perpage, so both must be kept the same.
    SimAttrs attrs = {{QStringLiteral("id"), set->id},
                      {QStringLiteral("primary"), set->primary},
                      {QStringLiteral("owner"), set->owner},
                      {QStringLiteral("ownername"), owner ? owner->username : QString()},
                      {QStringLiteral("page"), QString::number(p.page)},
                      {QStringLiteral("per_page"), QString::number(p.perPage)},
                      {QStringLiteral("perpage"), QString::number(p.perPage)},
                      {QStringLiteral("pages"), QString::number(p.pages)},
                      {QStringLiteral("total"), QString::number(p.total)}};
    const QStringList extras = call.form.value(QStringLiteral("extras")).split(u',', Qt::SkipEmptyParts);
    SimXml xml;
    xml.open(QStringLiteral("photoset"), attrs);
    for (int i = p.first; i < p.end; ++i) {
        const SimPhoto *photo = visible.at(i);
        SimAttrs photoAttrs = {{QStringLiteral("id"), photo->id},
                               {QStringLiteral("secret"), photo->secret},
                               {QStringLiteral("server"), photo->server},
                               {QStringLiteral("farm"), QString::number(photo->farm)},
                               {QStringLiteral("title"), photo->title},
                               {QStringLiteral("isprimary"), flag(photo->id == set->primary)}};
        appendMedia(photoAttrs, *photo, extras);
        xml.empty(QStringLiteral("photo"), photoAttrs);
    }
    xml.close(QStringLiteral("photoset"));
    return SimResult::success(xml.result());
}

SimResult SimMethods::photosetsGetList(const SimCall &call)
{
    const SimUser *user = userOrCaller(call);
    if (!user)
        return SimResult::failure(1, QStringLiteral("User not found"));
    SimXml xml;
    // Whether sets can be created is taken from the account being listed, which need not be the
    // caller's. Both a positive and a negative number of remaining sets count as yes.
    xml.open(QStringLiteral("photosets"), {{QStringLiteral("cancreate"), flag(user->setsRemaining != 0)}});
    // as_const keeps the loop from detaching, and so copying, the shared list.
    for (const SimSet &set : std::as_const(m_state.sets)) {
        if (set.owner != user->nsid)
            continue;
        // Declared inside the loop, so that a set without a primary photo does not inherit the
        // server and farm of the set before it.
        QString server;
        int farm = 0;
        const QString secret = primarySecret(m_state, set, &server, &farm);
        xml.open(QStringLiteral("photoset"), {{QStringLiteral("id"), set.id},
                                              {QStringLiteral("primary"), set.primary},
                                              {QStringLiteral("secret"), secret},
                                              {QStringLiteral("server"), server},
                                              {QStringLiteral("farm"), QString::number(farm)},
                                              {QStringLiteral("photos"), QString::number(set.photos.size())}})
            .text(QStringLiteral("title"), set.title)
            .text(QStringLiteral("description"), set.description)
            .close(QStringLiteral("photoset"));
    }
    xml.close(QStringLiteral("photosets"));
    return SimResult::success(xml.result());
}

SimResult SimMethods::urlsGetUserProfile(const SimCall &call)
{
    // Works for a signed-in caller without a user_id. An anonymous call has to name a user, or it
    // gets the failure below.
    const SimUser *user = userOrCaller(call);
    if (!user)
        return SimResult::failure(1, QStringLiteral("User not found"));
    return SimResult::success(SimXml()
                                  .empty(QStringLiteral("user"), {{QStringLiteral("nsid"), user->nsid},
                                                                  {QStringLiteral("url"), profileUrl(call.baseUrl, *user)}})
                                  .result());
}

SimResult SimMethods::prefsGet(const SimCall &call, const QString &attribute)
{
    const SimUser *user = call.caller;
    // The attribute chooses the value and also names the XML attribute in the answer. The content
    // type is the starting value, so an attribute added to the table without a branch here would
    // report it under the wrong name.
    int value = user->contentType;
    if (attribute == QLatin1String("safety_level"))
        value = user->safetyLevel;
    else if (attribute == QLatin1String("privacy"))
        value = user->privacy;
    else if (attribute == QLatin1String("hidden"))
        value = user->hidden;
    return SimResult::success(
        SimXml()
            .empty(QStringLiteral("person"), {{QStringLiteral("nsid"), user->nsid}, {attribute, QString::number(value)}})
            .result());
}

SimResult SimMethods::upload(SimCall &call, bool ticketFails)
{
    const SimUser *user = call.caller;
    // Pro accounts skip this limit. The comparison includes equality, so an account that already
    // holds exactly the limit is refused its next photo. The null passed below marks the upload as
    // a new photo.
    if (!user->pro && m_state.photoCount(user->nsid) >= SimState::FreePhotoLimit)
        return SimResult::failure(6, QStringLiteral("User exceeded upload limit: a free account holds %1 photos")
                                         .arg(SimState::FreePhotoLimit));
    return storeUpload(call, nullptr, ticketFails);
}

// flickr.photos.upload.checkTickets: what became of async uploads.
SimResult SimMethods::checkTickets(const SimCall &call)
{
    SimXml xml;
    xml.open(QStringLiteral("uploader"));
    // The answers follow the order of the ids asked for, and an id named twice is answered twice.
    // Reading a ticket does not change it, so a client may poll as often as it likes.
    const QStringList ids = call.form.value(QStringLiteral("tickets")).split(u',', Qt::SkipEmptyParts);
    for (const QString &raw : ids) {
        const QString id = raw.trimmed();
        const auto ticket = std::find_if(m_state.tickets.cbegin(), m_state.tickets.cend(),
                                         [&id](const SimTicket &t) { return t.id == id; });
        // An id that is not in the state is flagged inside a successful answer, so one bad id does
        // not spoil the answers for the others.
        if (ticket == m_state.tickets.cend()) {
            xml.empty(QStringLiteral("ticket"), {{QStringLiteral("id"), id}, {QStringLiteral("invalid"), QStringLiteral("1")}});
        } else if (ticket->complete == 1) {
            xml.empty(QStringLiteral("ticket"), {{QStringLiteral("id"), id},
                                                 {QStringLiteral("complete"), QStringLiteral("1")},
                                                 {QStringLiteral("photoid"), ticket->photo.id},
                                                 {QStringLiteral("imported"), QString::number(ticket->imported)}});
        } else {
            // The stored number is passed on for the remaining states, without a photo id, since
            // no photo is available to the client under this ticket.
            xml.empty(QStringLiteral("ticket"),
                      {{QStringLiteral("id"), id}, {QStringLiteral("complete"), QString::number(ticket->complete)}});
        }
    }
    xml.close(QStringLiteral("uploader"));
    return SimResult::success(xml.result());
}

SimResult SimMethods::replace(SimCall &call, bool ticketFails)
{
    // Today's Flickr refuses a free account before it looks at the photo.
    if (!call.caller->pro)
        return SimResult::failure(1, QStringLiteral("Not a pro account"));
    // This points into the state's photo list. It stays valid through storeUpload(), which appends
    // to that list just when it was given no photo.
    SimPhoto *photo = ownPhoto(call, call.form.value(QStringLiteral("photo_id")));
    if (!photo)
        return SimResult::failure(1, QStringLiteral("Photo not found"));
    return storeUpload(call, photo, ticketFails);
}

// Checks the file part like Flickr's upload service, charges the account's
// monthly bandwidth, and stores a new photo or the new version of one.
SimResult SimMethods::storeUpload(SimCall &call, SimPhoto *replaced, bool ticketFails)
{
    // The checks run from cheap to costly, and the first that fails decides the code: no part,
    // empty, too large, over the bandwidth, then unknown format. Nothing in the state has been
    // changed when one of them refuses.
    const SimFilePart *part = call.form.file(QStringLiteral("photo"));
    if (!part)
        return SimResult::failure(2, QStringLiteral("No photo specified"));
    if (part->data.isEmpty())
        return SimResult::failure(4, QStringLiteral("Filesize was zero"));
    SimUser *user = call.caller;
    // Rounded up to whole kB: 1 byte and 1024 bytes both count as 1, and 1025 bytes count as 2.
    const qint64 kb = (part->data.size() + 1023) / 1024;
    if (kb > user->fileSizeMaxKb)
        return SimResult::failure(8, QStringLiteral("Filesize was too large"));
    // Using the allowance up exactly is accepted; going past it is not. An unlimited account skips
    // the test, but its use is still added below.
    if (!user->bandwidthUnlimited && user->bandwidthUsedKb + kb > user->bandwidthMaxKb)
        return SimResult::failure(6, QStringLiteral("User exceeded upload limit"));
    QSize size;
    const QString format = uploadFormatOf(part->data, &size);
    if (format.isEmpty() || !size.isValid())
        return SimResult::failure(5, QStringLiteral("Filetype was not recognised"));
    // Charged after the last check, so refused files cost nothing. Replacements and async uploads
    // are charged in the same way, and an async upload pays here even when its ticket is marked to
    // fail.
    user->bandwidthUsedKb += kb;

    const qint64 now = nowSeconds();
    const bool async = call.form.value(QStringLiteral("async")) == QLatin1String("1");
    // A new async upload is prepared in this local object and reaches the state inside its ticket,
    // so it is not added to the photo list here.
    SimPhoto held;
    SimPhoto *photo = replaced;
    if (!photo && async) {
        // The id is drawn at once, so the photo's number is settled even though the upload is
        // still waiting.
        held.id = m_state.newPhotoId();
        held.owner = user->nsid;
        held.secret = SimState::newSecret();
        held.originalSecret = SimState::newSecret();
        // Spreads the photos over four-digit server numbers, 1000 to 9999, in a repeatable way: id
        // 12345 gives 1000 + 12345 % 9000 = 4345.
        held.server = QString::number(1000 + held.id.toLongLong() % 9000);
        applyUploadFields(call.form, *user, part->fileName, held);
        photo = &held;
    } else if (!photo) {
        SimPhoto fresh;
        fresh.id = m_state.newPhotoId();
        fresh.owner = user->nsid;
        fresh.secret = SimState::newSecret();
        fresh.originalSecret = SimState::newSecret();
        fresh.server = QString::number(1000 + fresh.id.toLongLong() % 9000);
        fresh.datePosted = now;
        // The time of the upload in UTC serves as the date taken; no date is read from the
        // picture.
        fresh.dateTaken = QDateTime::fromSecsSinceEpoch(now, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        applyUploadFields(call.form, *user, part->fileName, fresh);
        m_state.photos << fresh;
        // The pointer is taken after the append, which may move the list in memory. It refers to
        // the stored copy, so the values filled in below reach the state and not the local object.
        photo = &m_state.photos.last();
    }
    if (replaced) {
        // A new version of the picture gets new addresses, as on Flickr, so
        // no cache serves the old one under them.
        photo->secret = SimState::newSecret();
        photo->originalSecret = SimState::newSecret();
    }
    // Common to new photos and new versions. The dimensions are the ones read from the bytes, so
    // they fit the stored picture whatever the form claimed.
    photo->originalBytes = part->data;
    photo->originalFormat = format;
    photo->width = size.width();
    photo->height = size.height();
    photo->lastUpdate = now;

    SimXml xml;
    // There are three answers: an async call gets a ticket id, a replacement gets the photo id
    // with its new secrets, because the old addresses no longer apply, and a plain upload gets the
    // photo id.
    if (async) {
        SimTicket ticket;
        ticket.id = m_state.newTicketId();
        // The ticket falls due ticketMs from now. The failure mark is stored with it and has no
        // effect on a call that is not async, since nothing else here reads it.
        ticket.dueMs = QDateTime::currentMSecsSinceEpoch() + m_state.ticketMs;
        ticket.fails = ticketFails;
        ticket.isReplace = replaced != nullptr;
        // The ticket holds a copy made after the bytes, format and dimensions were set, so it
        // carries the complete photo. The local object it may come from ends with this call.
        ticket.photo = *photo;
        m_state.tickets << ticket;
        xml.text(QStringLiteral("ticketid"), ticket.id);
    } else if (replaced) {
        xml.text(QStringLiteral("photoid"), photo->id, {{QStringLiteral("secret"), photo->secret},
                                                         {QStringLiteral("originalsecret"), photo->originalSecret}});
    } else {
        xml.text(QStringLiteral("photoid"), photo->id);
    }
    return SimResult::success(xml.result());
}
