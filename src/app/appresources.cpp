#include "appresources.h"

#include <QFile>
#include <QFontDatabase>
#include <QStringList>

namespace {

// Where Debian's fonts-wine puts its Tahoma-compatible faces.
const QStringList TahomaFiles = {
    QStringLiteral("/usr/share/wine/fonts/tahoma.ttf"),
    QStringLiteral("/usr/share/wine/fonts/tahomabd.ttf"),
};

// Without them every text falls back to the system's sans face.
void RegisterTahoma()
{
    if (QFontDatabase::families().contains(QStringLiteral("Tahoma")))
        return;
    for (const QString &file : TahomaFiles) {
        if (QFile::exists(file))
            QFontDatabase::addApplicationFont(file);
    }
}

} // namespace

// Q_INIT_RESOURCE declares the resource's initialiser; that declaration must
// sit in the global namespace.
static void RegisterResources()
{
    Q_INIT_RESOURCE(app);
}

void InitAppResources()
{
    static const bool registered = [] {
        RegisterResources();
        RegisterTahoma();
        return true;
    }();
    Q_UNUSED(registered);
}
