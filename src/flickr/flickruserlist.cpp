/*
 * Keeps the account list in memory and merges its changes into an ini document that stays open
 * between calls. Load() fills two copies of each account: the record callers edit and a snapshot
 * in FStored. Save() compares the two, writes just the fields that differ, and erases sections
 * whose account has left the list. Secrets pass through FBox in both directions, and a failure
 * there is carried to the caller in ErrorString or in the unreadable count.
 */
#include "flickruserlist.h"

#include "platform/ini/inidocument.h"

namespace {

const QString CommonSection = QStringLiteral("COMMON");
const QString LastUserKey = QStringLiteral("LastUser");
const QString UserPrefix = QStringLiteral("USER");

} // namespace

TFlickrUserList::TFlickrUserList(const QString &keyFile)
    : FBox(keyFile)
{
}

TFlickrUserList::~TFlickrUserList() = default;

bool TFlickrUserList::Open(const QString &fileName)
{
    // Once a document is open it stays in use and fileName is ignored, which is what lets Save()
    // be called without a name.
    if (FIni)
        return true;
    if (fileName.isEmpty())
        return false;
    FIni = std::make_unique<IniDocument>(fileName);
    FIni->setOwnerOnly(true);
    // A failed read still counts as open. The reason is also put in LoadError because Save()
    // clears ErrorString.
    if (!FIni->load())
        LoadError = ErrorString = FIni->errorString();
    return true;
}

QString TFlickrUserList::ReadSecret(const QString &section, const QString &key)
{
    const QString stored = FIni->readString(section, key, QString());
    if (!SecretBox::isProtected(stored)) {
        // Remembered so that SaveField() rewrites this secret in protected form even though its
        // value has not changed.
        if (!stored.isEmpty())
            FPlainSecrets.insert(section + u'/' + key);
        return stored;
    }
    if (const std::optional<QString> plain = FBox.unprotect(stored))
        return *plain;
    // Counts secrets, not accounts: one whose Token and TokenSecret both fail adds 2. The reason
    // is taken from the first failure.
    if (FUnreadable++ == 0)
        FUnreadableReason = FBox.keyState() == SecretBox::KeyState::Ready
            ? QStringLiteral("The stored sign-in is damaged.")
            : FBox.errorString();
    return QString();
}

void TFlickrUserList::Load(const QString &fileName)
{
    FItems.clear();
    FStored.clear();
    FPlainSecrets.clear();
    FUnreadable = 0;
    FUnreadableReason.clear();
    LastUser.clear();
    if (!Open(fileName))
        return;
    LastUser = FIni->readString(CommonSection, LastUserKey, QString());
    FStoredLastUser = LastUser;
    for (const QString &section : FIni->sections()) {
        if (!section.contains(UserPrefix))
            continue;
        auto user = std::make_unique<TFlickrUserInfo>();
        user->Section = section;
        user->NSID = FIni->readString(section, QStringLiteral("NSID"), QString());
        user->DisplayName = FIni->readString(section, QStringLiteral("DisplayName"), QStringLiteral("-"));
        user->Token = ReadSecret(section, QStringLiteral("Token"));
        user->FullName = FIni->readString(section, QStringLiteral("FullName"), QString());
        user->Perms = FIni->readString(section, QStringLiteral("Perms"), QStringLiteral("none"));
        user->TokenSecret = ReadSecret(section, QStringLiteral("TokenSecret"));
        // The snapshot must be taken before the move. An unreadable secret is empty in both
        // copies, so a save sees no change and leaves the protected text in the file.
        FStored.insert(section, *user);
        Add(std::move(user));
    }
    // FStoredLastUser keeps the name from the file, so the next save notices the difference and
    // removes the stale entry.
    if (!Find(LastUser))
        LastUser.clear();
}

QString TFlickrUserList::Protect(const QString &value)
{
    if (value.isEmpty())
        return value;
    const QString sealed = FBox.protect(value);
    if (sealed.isEmpty())
        ErrorString = QStringLiteral("The new sign-in could not be stored: %1").arg(FBox.errorString());
    return sealed;
}

bool TFlickrUserList::ReplaceKey()
{
    if (FBox.replaceKey())
        return true;
    ErrorString = FBox.errorString();
    return false;
}

// Writes value unless the file holds it already (as `stored` says; a new
// account writes all); a secret that cannot be protected is left as stored.
void TFlickrUserList::SaveField(const QString &section, const QString &key, const QString &value, QString &stored,
                                bool isNew, bool secret)
{
    const QString name = section + u'/' + key;
    if (!isNew && stored == value && !FPlainSecrets.contains(name))
        return;
    const QString text = secret ? Protect(value) : value;
    // Returning before the snapshot is updated keeps the values different, so the next save tries
    // this secret again.
    if (secret && !value.isEmpty() && text.isEmpty())
        return;
    FIni->writeString(section, key, text);
    FPlainSecrets.remove(name);
    stored = value;
}

void TFlickrUserList::SaveUser(TFlickrUserInfo &user)
{
    const bool isNew = user.Section.isEmpty();
    // An account that was loaded keeps the section name it was found under.
    if (isNew)
        user.Section = UserPrefix + user.NSID;
    const QString &section = user.Section;
    // For a new account this inserts an empty snapshot, so that a later removal is recognised and
    // its section erased.
    TFlickrUserInfo &stored = FStored[section];
    SaveField(section, QStringLiteral("DisplayName"), user.DisplayName, stored.DisplayName, isNew);
    SaveField(section, QStringLiteral("Token"), user.Token, stored.Token, isNew, true);
    SaveField(section, QStringLiteral("FullName"), user.FullName, stored.FullName, isNew);
    SaveField(section, QStringLiteral("NSID"), user.NSID, stored.NSID, isNew);
    SaveField(section, QStringLiteral("Perms"), user.Perms, stored.Perms, isNew);
    // The frob scheme has no token secret; such an account has no key for it.
    if (!isNew || !user.TokenSecret.isEmpty())
        SaveField(section, QStringLiteral("TokenSecret"), user.TokenSecret, stored.TokenSecret, isNew, true);
}

// LastUser is kept only while its account is in the list.
void TFlickrUserList::SaveLastUser()
{
    const QString wanted = Find(LastUser) ? LastUser : QString();
    if (wanted == FStoredLastUser)
        return;
    if (!wanted.isEmpty())
        FIni->writeString(CommonSection, LastUserKey, wanted);
    else if (FIni->keys(CommonSection) == QStringList{LastUserKey})
        FIni->eraseSection(CommonSection);
    else
        FIni->deleteKey(CommonSection, LastUserKey);
    FStoredLastUser = wanted;
}

bool TFlickrUserList::Save(const QString &fileName)
{
    if (!Open(fileName))
        return false;
    ErrorString.clear();
    QSet<QString> kept;
    for (const auto &user : FItems) {
        SaveUser(*user);
        kept.insert(user->Section);
    }
    // Goes through the snapshots, not the file's sections, so an account added by another copy is
    // not taken for a removed one.
    for (auto stored = FStored.begin(); stored != FStored.end();) {
        if (kept.contains(stored.key())) {
            ++stored;
            continue;
        }
        FIni->eraseSection(stored.key());
        stored = FStored.erase(stored);
    }
    SaveLastUser();
    // Set aside because a failed write replaces ErrorString. If the write succeeds but a secret
    // could not be protected, the result is still false, with the other changes stored.
    const QString protectError = ErrorString;
    if (!FIni->save()) {
        ErrorString = FIni->errorString();
        return false;
    }
    return protectError.isEmpty();
}

TFlickrUserInfo *TFlickrUserList::Find(const QString &nsid) const
{
    for (const auto &user : FItems) {
        if (user->NSID == nsid)
            return user.get();
    }
    return nullptr;
}

void TFlickrUserList::Renumber()
{
    // Remove() leaves the later indexes as they were: after dropping the first of three, the rest
    // still hold 1 and 2 until this makes them 0 and 1.
    for (size_t i = 0; i < FItems.size(); ++i)
        FItems[i]->Index = int(i);
}

QStringList TFlickrUserList::DisplayNames() const
{
    QStringList names;
    for (const auto &user : FItems)
        names << user->DisplayName;
    return names;
}

TFlickrUserInfo *TFlickrUserList::Add(std::unique_ptr<TFlickrUserInfo> user)
{
    user->Index = Count();
    FItems.push_back(std::move(user));
    return FItems.back().get();
}

void TFlickrUserList::Remove(int index)
{
    // The index must lie between 0 and Count() - 1. The record is destroyed here, so pointers from
    // Find() or Items() to it become invalid; its section goes at the next Save().
    FItems.erase(FItems.begin() + index);
}
