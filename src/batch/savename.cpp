#include "savename.h"

#include <QFileInfo>

namespace {

// The last extension with its dot, empty when the name has none.
qsizetype ExtensionStart(const QString &fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? fileName.size() : dot;
}

// QString::replace makes one pass and never searches what it put in, so a
// "%N" inside an inserted file name survives until the '%' is dropped.
QString Substitute(QString text, const QString &tag, const QString &value)
{
    return tag.isEmpty() ? text : text.replace(tag, value, Qt::CaseInsensitive);
}

} // namespace

QString MakeSaveName(const TSaveNaming &naming, const QString &curFile, int counter)
{
    const QString fileName = QFileInfo(curFile).fileName();
    if (!naming.Advanced)
        return fileName;
    const qsizetype extStart = ExtensionStart(fileName);
    QString name = Substitute(naming.Template, naming.DateTag, naming.Date);
    name = Substitute(name, naming.CounterTag, QStringLiteral("%1").arg(counter, 2, 10, QLatin1Char('0')));
    name = Substitute(name, naming.NameTag, fileName.left(extStart));
    name.remove(QLatin1Char('%'));
    return name + fileName.mid(extStart);
}

QString SaveNameProblem(const QString &name)
{
    const QString stem = name.left(ExtensionStart(name));
    if (stem.isEmpty() || name == QLatin1String(".."))
        return QStringLiteral("The naming template gives an empty file name.");
    if (name.contains(QLatin1Char('/')) || name.contains(QChar(0)))
        return QStringLiteral("A file name cannot contain \"/\"; the naming template would put "
                              "the photo into another folder.");
    return QString();
}
