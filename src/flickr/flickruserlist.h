#pragma once

#include <QHash>
#include <QSet>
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
    QString Section;     // where the account is stored; empty until it is
};

// The known accounts and the one signed in last, kept in "users.ini": a
// section "USER"+NSID per account, "COMMON"/"LastUser" last. Tokens and
// token secrets are stored protected (SecretBox); a plain token is read as
// it is and protected at the next save; a protected one that cannot be
// opened reads as no token, so that account is authorised again, and stays
// in the file as it is (the key may come back). The file is readable by its
// owner alone.
//
// Another running copy may change the file too: a save writes only what
// changed here since the last load or save, merged into the file as it is
// then, so that the other copy's accounts and sign-ins survive.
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
    // set when the file could not be written, or a new token could not be
    // protected (it is then not stored, and the one stored stays).
    bool Save(const QString &fileName = QString());
    TFlickrUserInfo *Find(const QString &nsid) const;
    void Renumber();

    int Count() const { return int(FItems.size()); }
    TFlickrUserInfo *Items(int index) const { return FItems.at(size_t(index)).get(); }
    QStringList DisplayNames() const;
    // Appends the record under its display name; the list owns it.
    TFlickrUserInfo *Add(std::unique_ptr<TFlickrUserInfo> user);
    void Remove(int index);

    // After Load: the number of stored sign-ins that could not be opened
    // and why (the key file is unreadable, or the stored text is damaged).
    int UnreadableSignIns() const { return FUnreadable; }
    QString UnreadableReason() const { return FUnreadableReason; }
    // Whether the key that protects tokens is there but cannot be read; a
    // new one is made only at the user's word (ReplaceKey).
    bool KeyUnreadable() { return FBox.keyState() == SecretBox::KeyState::Unreadable; }
    bool ReplaceKey();

    QString LastUser;
    QString ErrorString;
    // Why the file could not be read (it is then left as it is), set by Open.
    QString LoadError;

private:
    QString ReadSecret(const QString &section, const QString &key);
    QString Protect(const QString &value);
    void SaveUser(TFlickrUserInfo &user);
    void SaveField(const QString &section, const QString &key, const QString &value, QString &stored, bool isNew,
                   bool secret = false);
    void SaveLastUser();

    std::unique_ptr<IniDocument> FIni;
    std::vector<std::unique_ptr<TFlickrUserInfo>> FItems;
    // The values as last read or written, per section: what a save compares
    // with to find what this copy changed.
    QHash<QString, TFlickrUserInfo> FStored;
    QSet<QString> FPlainSecrets; // "section/key" of secrets stored in the clear
    QString FStoredLastUser;
    int FUnreadable = 0;
    QString FUnreadableReason;
    SecretBox FBox;
};
