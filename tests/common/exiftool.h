#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

// Metadata as exiftool reads it: it shares no code with exiv2, which the
// program writes with, so what it finds is what other programs find.

inline bool HasExiftool()
{
    return !QStandardPaths::findExecutable(QStringLiteral("exiftool")).isEmpty();
}

// Every tag of the file as "Group:Tag" (family 1 groups: IFD0, GPS, IPTC,
// XMP-dc, ICC-header ...) to its value; IPTC without a charset marker is
// read as Latin-1, as most readers do. Empty when exiftool fails.
inline QJsonObject ReadWithExiftool(const QString &path)
{
    QProcess tool;
    tool.start(QStringLiteral("exiftool"), {QStringLiteral("-json"), QStringLiteral("-G1"), QStringLiteral("-a"),
                                            QStringLiteral("-n"), QStringLiteral("-charset"),
                                            QStringLiteral("iptc=latin"), path});
    if (!tool.waitForFinished(60000) || tool.exitCode() != 0)
        return {};
    return QJsonDocument::fromJson(tool.readAllStandardOutput()).array().at(0).toObject();
}

// Writes tags with exiftool ("-GPSLatitude=48.85" ...) into the file.
inline bool WriteWithExiftool(const QString &path, const QStringList &assignments)
{
    QProcess tool;
    tool.start(QStringLiteral("exiftool"), QStringList{QStringLiteral("-q"), QStringLiteral("-overwrite_original")}
                                               + assignments + QStringList{path});
    return tool.waitForFinished(60000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

// The tag's value as text; the first item of a list.
inline QString TagText(const QJsonObject &tags, const char *key)
{
    const QJsonValue value = tags.value(QLatin1String(key));
    return value.isArray() ? value.toArray().at(0).toVariant().toString() : value.toVariant().toString();
}

inline QStringList TagsMatching(const QJsonObject &tags, const QString &pattern)
{
    const QRegularExpression expression(pattern);
    QStringList keys;
    for (auto it = tags.begin(); it != tags.end(); ++it)
        if (expression.match(it.key()).hasMatch())
            keys << it.key();
    return keys;
}
