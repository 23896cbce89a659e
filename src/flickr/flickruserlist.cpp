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
    if (FIni)
        return true;
    if (fileName.isEmpty())
        return false;
    FIni = std::make_unique<IniDocument>(fileName);
    FIni->setOwnerOnly(true);
    if (!FIni->load())
        ErrorString = FIni->errorString();
    return true;
}

QString TFlickrUserList::ReadSecret(const QString &section, const QString &key)
{
    const QString stored = FIni->readString(section, key, QString());
    if (!SecretBox::isProtected(stored))
        return stored;
    return FBox.unprotect(stored).value_or(QString());
}

void TFlickrUserList::Load(const QString &fileName)
{
    FItems.clear();
    LastUser.clear();
    if (!Open(fileName))
        return;
    LastUser = FIni->readString(CommonSection, LastUserKey, QString());
    for (const QString &section : FIni->sections()) {
        if (!section.contains(UserPrefix))
            continue;
        auto user = std::make_unique<TFlickrUserInfo>();
        user->NSID = FIni->readString(section, QStringLiteral("NSID"), QString());
        user->DisplayName = FIni->readString(section, QStringLiteral("DisplayName"), QStringLiteral("-"));
        user->Token = ReadSecret(section, QStringLiteral("Token"));
        user->FullName = FIni->readString(section, QStringLiteral("FullName"), QString());
        user->Perms = FIni->readString(section, QStringLiteral("Perms"), QStringLiteral("none"));
        user->TokenSecret = ReadSecret(section, QStringLiteral("TokenSecret"));
        Add(std::move(user));
    }
    if (!Find(LastUser))
        LastUser.clear();
}

QString TFlickrUserList::Protect(const QString &value)
{
    if (value.isEmpty())
        return value;
    const QString sealed = FBox.protect(value);
    if (sealed.isEmpty())
        ErrorString = FBox.errorString();
    return sealed;
}

bool TFlickrUserList::Save(const QString &fileName)
{
    if (!Open(fileName))
        return false;
    ErrorString.clear();
    FIni->setText(QString());
    for (const auto &user : FItems) {
        const QString section = UserPrefix + user->NSID;
        FIni->writeString(section, QStringLiteral("DisplayName"), user->DisplayName);
        FIni->writeString(section, QStringLiteral("Token"), Protect(user->Token));
        FIni->writeString(section, QStringLiteral("FullName"), user->FullName);
        FIni->writeString(section, QStringLiteral("NSID"), user->NSID);
        FIni->writeString(section, QStringLiteral("Perms"), user->Perms);
        if (!user->TokenSecret.isEmpty())
            FIni->writeString(section, QStringLiteral("TokenSecret"), Protect(user->TokenSecret));
    }
    if (!LastUser.isEmpty() && Find(LastUser))
        FIni->writeString(CommonSection, LastUserKey, LastUser);
    if (FIni->save())
        return ErrorString.isEmpty();
    ErrorString = FIni->errorString();
    return false;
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
    FItems.erase(FItems.begin() + index);
}
