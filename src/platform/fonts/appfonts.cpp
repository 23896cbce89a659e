#include "platform/fonts/appfonts.h"

#include <QDir>
#include <QFontDatabase>

namespace {

constexpr const char *FontFolder = "/usr/share/wine/fonts";
constexpr const char *FaceFiles[] = {"tahoma.ttf", "tahomabd.ttf"};

QString &DefaultFamily()
{
    static QString family;
    return family;
}

QString SystemSansFamily()
{
    const QString general = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    return general.isEmpty() ? QStringLiteral("Sans Serif") : general;
}

} // namespace

void RegisterAppFonts()
{
    if (!DefaultFamily().isEmpty())
        return;
    QString tahoma;
    for (const char *file : FaceFiles) {
        const int id = QFontDatabase::addApplicationFont(QDir(QLatin1String(FontFolder)).filePath(QLatin1String(file)));
        if (id >= 0 && tahoma.isEmpty())
            tahoma = QFontDatabase::applicationFontFamilies(id).value(0);
    }
    DefaultFamily() = tahoma.isEmpty() ? SystemSansFamily() : tahoma;
}

QString DefaultFontFamily()
{
    return DefaultFamily().isEmpty() ? SystemSansFamily() : DefaultFamily();
}
