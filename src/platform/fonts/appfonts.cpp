/*
 * Adds font files to Qt's font database and keeps one family name in a function-local static,
 * which registration fills and the default lookup reads.
 */
#include "platform/fonts/appfonts.h"

#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>

namespace {

constexpr const char *FontFolder = "/usr/share/wine/fonts";
constexpr const char *FaceFiles[] = {"tahoma.ttf", "tahomabd.ttf"};

QString &defaultFamily()
{
    static QString family;
    return family;
}

QString systemSansFamily()
{
    const QString general = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    // Never empty, so once registerAppFonts has stored a family, its guard stops later calls.
    return general.isEmpty() ? QStringLiteral("Sans Serif") : general;
}

} // namespace

void registerAppFonts()
{
    if (!defaultFamily().isEmpty())
        return;
    QString tahoma;
    for (const char *file : FaceFiles) {
        const int id = QFontDatabase::addApplicationFont(QDir(QLatin1String(FontFolder)).filePath(QLatin1String(file)));
        // A failed load gives -1; the first file that loads names the family, and later ones are
        // still registered.
        if (id >= 0 && tahoma.isEmpty())
            tahoma = QFontDatabase::applicationFontFamilies(id).value(0);
    }
    defaultFamily() = tahoma.isEmpty() ? systemSansFamily() : tahoma;
}

QString defaultFontFamily()
{
    // Before registration the stored name is empty.
    return defaultFamily().isEmpty() ? systemSansFamily() : defaultFamily();
}

QString faceDrawnFor(const QString &family)
{
    return QFontInfo(QFont(family)).family();
}
