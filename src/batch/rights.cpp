/*
 * Converts rights and privacy settings to and from JSON, keeps them in a file and writes them into
 * photos. Two tables pair each JSON member with the field it fills, and both directions of the
 * conversion walk the same tables, so a name that is written is also one that is read. Loading and
 * saving wrap the conversion in file access and put the file's path into the error. The last two
 * functions pass the settings to Imaging::writeWithRights, one onto the result itself, the other
 * into a copy.
 */
#include "batch/rights.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include "batch/appdatafolder.h"
#include "platform/imaging/imagefile.h"
#include "platform/shell/shownpath.h"
#include "platform/shell/wholefile.h"

namespace {

struct TTextMember
{
    const char *Name;
    QString Imaging::RightsFields::*Field;
};

const TTextMember TextMembers[] = {
    {"creator", &Imaging::RightsFields::creator},       {"copyright", &Imaging::RightsFields::copyright},
    {"credit", &Imaging::RightsFields::credit},         {"rightsUrl", &Imaging::RightsFields::webStatement},
    {"usageTerms", &Imaging::RightsFields::usageTerms}, {"contactEmail", &Imaging::RightsFields::contactEmail},
};

// Each row sets either Flag or Option and leaves the other null, because the flags live in two
// different structs.
struct TFlagMember
{
    const char *Name;
    bool TRights::*Flag;
    bool Imaging::PrivacyOptions::*Option;
};

const TFlagMember FlagMembers[] = {
    {"replaceExisting", &TRights::replaceExisting, nullptr},
    {"removeLocation", nullptr, &Imaging::PrivacyOptions::removeLocation},
    {"removeSerials", nullptr, &Imaging::PrivacyOptions::removeSerials},
    {"removeAll", nullptr, &Imaging::PrivacyOptions::removeAll},
};

// Returns a reference, so that one lookup serves both for reading a flag and for setting it. A row
// with both pointers null must not get here.
bool &FlagOf(TRights &rights, const TFlagMember &member)
{
    return member.Flag ? rights.*member.Flag : rights.privacy.*member.Option;
}

} // namespace

QJsonObject RightsToJson(const TRights &rights)
{
    QJsonObject json;
    for (const TTextMember &member : TextMembers)
        if (const QString &text = rights.fields.*member.Field; !text.isEmpty())
            json.insert(QLatin1String(member.Name), text);
    // FlagOf needs a non-const object, so the flags are read from a copy.
    TRights copy = rights;
    for (const TFlagMember &member : FlagMembers)
        if (FlagOf(copy, member))
            json.insert(QLatin1String(member.Name), true);
    return json;
}

bool RightsFromJson(const QJsonObject &json, TRights &rights, QString &error)
{
    // Read into a local first, so that a member of the wrong type leaves the caller's rights as
    // they were.
    TRights read;
    for (const TTextMember &member : TextMembers) {
        const QJsonValue value = json.value(QLatin1String(member.Name));
        if (value.isUndefined() || value.isNull())
            continue;
        if (!value.isString()) {
            error = QStringLiteral("\"%1\" must be a text.").arg(QLatin1String(member.Name));
            return false;
        }
        read.fields.*member.Field = value.toString().trimmed();
    }
    for (const TFlagMember &member : FlagMembers) {
        const QJsonValue value = json.value(QLatin1String(member.Name));
        if (value.isUndefined() || value.isNull())
            continue;
        if (!value.isBool()) {
            error = QStringLiteral("\"%1\" must be true or false.").arg(QLatin1String(member.Name));
            return false;
        }
        FlagOf(read, member) = value.toBool();
    }
    rights = read;
    return true;
}

QString RightsFileName()
{
    return AppDataFolder + QStringLiteral("rights.json");
}

bool LoadRights(const QString &fileName, TRights &rights, QString &error)
{
    QFile file(fileName);
    if (!file.exists()) {
        // A missing file clears the rights, while the failures below leave them untouched.
        rights = {};
        return true;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("Could not read \"%1\" (%2).").arg(shownPath(fileName), file.errorString());
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    // The parse error is tested first, since a text that does not parse gives no object either and
    // would be reported with the vaguer reason.
    QString why;
    if (parseError.error != QJsonParseError::NoError)
        why = parseError.errorString();
    else if (!document.isObject())
        why = QStringLiteral("it holds no JSON object");
    else if (RightsFromJson(document.object(), rights, why))
        return true;
    error = QStringLiteral("\"%1\" is not a rights file (%2).").arg(shownPath(fileName), why);
    return false;
}

bool SaveRights(const QString &fileName, const TRights &rights, QString &error)
{
    QString why;
    if (writeWholeFile(fileName, QJsonDocument(RightsToJson(rights)).toJson(), &why))
        return true;
    error = QStringLiteral("Could not write \"%1\" (%2); check that you have the necessary rights in its folder "
                           "and that the disk is not full.")
                .arg(shownPath(fileName), why);
    return false;
}

Imaging::Status ApplyRightsToResult(const QString &file, const TRights &rights)
{
    if (rights.isEmpty())
        return {};
    const Imaging::Status status = Imaging::writeWithRights(file, file, rights);
    // Only a privacy request makes a failure delete the result; with nothing but text fields to
    // write, it stays and the status tells of the failure.
    if (!status.ok() && !rights.privacy.isEmpty())
        QFile::remove(file);
    return status;
}

Imaging::Status FileToSend(const QString &file, const TRights &rights, const QString &folder, QString &toSend)
{
    toSend = file;
    if (rights.isEmpty() || !Imaging::probeImage(file).ok())
        return {};
    // Set before the copy is written, so toSend names a usable file only when the status returned
    // is ok.
    toSend = QDir(folder).filePath(QFileInfo(file).fileName());
    return Imaging::writeWithRights(file, toSend, rights);
}
