#pragma once

#include <QJsonObject>
#include <QString>

#include "platform/imaging/rightsmetadata.h"

namespace Imaging {
struct Status;
}

// The rights fields and privacy options written into every result (Save to
// disk, upload, command line); remembered in the data folder, carried by
// layer sets, and read by the command line from the same JSON.
using TRights = Imaging::RightsRequest;

// As JSON: {"creator", "copyright", "credit", "rightsUrl", "usageTerms",
// "contactEmail" (texts), "replaceExisting", "removeLocation",
// "removeSerials", "removeAll" (true or false)}; empty and false members
// are left out.
QJsonObject RightsToJson(const TRights &rights);

// The rights a JSON object holds (members missing are empty or false);
// false with the reason in error when a member has the wrong type.
// Unknown members are ignored, for files of later versions.
bool RightsFromJson(const QJsonObject &json, TRights &rights, QString &error);

// "rights.json" in the data folder.
QString RightsFileName();

// Reads a rights file; a missing file gives no rights. False, with the
// reason naming the file, for a file that cannot be read or understood.
bool LoadRights(const QString &fileName, TRights &rights, QString &error);

// Writes a rights file whole (through a temporary file); false with the
// reason naming the file.
bool SaveRights(const QString &fileName, const TRights &rights, QString &error);

// Applies the rights to a result already written at `file`. A result whose
// private metadata could not be removed is deleted, so that it cannot be
// published by mistake, and the failure says so.
Imaging::Status ApplyRightsToResult(const QString &file, const TRights &rights);

// The file to send for `file`: itself without rights, else a copy with the
// rights written in `folder`, under the file's own name (Flickr names a
// photo sent without a title after its file). Fails, naming the file, when
// the copy cannot be written or its private metadata cannot be removed.
Imaging::Status FileToSend(const QString &file, const TRights &rights, const QString &folder, QString &toSend);
