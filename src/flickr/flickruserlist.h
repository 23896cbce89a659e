#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

#include "platform/protect/secretbox.h"

class IniDocument;

// One Flickr account that was authorised on this computer.
struct TFlickrUserInfo
{
    int Index = 0;
    QString DisplayName;
    QString Token;
    QString Perms;
    QString FullName;
    QString NSID;
    QString BuddyIconURL;
    QString ProfileURL;
    bool IsPro = false;
    QString TokenSecret; // OAuth's secret of the token; empty for the frob scheme
};

// The known accounts and the one signed in last, kept in "users.ini": a
// section "USER"+NSID per account, "COMMON"/"LastUser" last. Tokens and
// token secrets are stored protected (SecretBox); a plain token is read as
// it is and protected at the next save; a protected one that cannot be
// opened reads as no token, so that account is authorised again. The file
// is readable by its owner alone.
class TFlickrUserList
{
public:
    // keyFile: where the protection key lives (created on the first save).
    explicit TFlickrUserList(const QString &keyFile);
    ~TFlickrUserList();
    Q_DISABLE_COPY(TFlickrUserList)

    bool Open(const QString &fileName);
    void Load(const QString &fileName);
    // An empty name saves to the file already open. False with ErrorString
    // set when the file could not be written.
    bool Save(const QString &fileName = QString());
    TFlickrUserInfo *Find(const QString &nsid) const;
    void Renumber();

    int Count() const { return int(FItems.size()); }
    TFlickrUserInfo *Items(int index) const { return FItems.at(size_t(index)).get(); }
    QStringList DisplayNames() const;
    // Appends the record under its display name; the list owns it.
    TFlickrUserInfo *Add(std::unique_ptr<TFlickrUserInfo> user);
    void Remove(int index);

    QString LastUser;
    QString ErrorString;

private:
    QString ReadSecret(const QString &section, const QString &key);
    QString Protect(const QString &value);

    std::unique_ptr<IniDocument> FIni;
    std::vector<std::unique_ptr<TFlickrUserInfo>> FItems;
    SecretBox FBox;
};
