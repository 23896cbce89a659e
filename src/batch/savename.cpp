#include "savename.h"

#include <QFileInfo>
#include <QList>

#include <algorithm>

namespace {

// The last extension with its dot, empty when the name has none.
qsizetype ExtensionStart(const QString &fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? fileName.size() : dot;
}

// A title is typed by anyone on Flickr: it may hold a slash (which would
// put the file into another folder), control characters or thousands of
// letters. What is left can only name a file in the target folder.
QString TitleForFileName(const QString &title)
{
    constexpr int MaxTitleLength = 100;
    QString text;
    for (const QChar c : title)
        text += c == u'/' || c == u'\\' ? QChar(u'-') : c.category() == QChar::Other_Control ? QChar(u' ') : c;
    return text.simplified().left(MaxTitleLength);
}

struct TTagValue
{
    QString Tag;
    QString Value;
};

// Fills every tag in one pass, so that an inserted value (a file name or a
// title holding "%N") is never searched for tags again.
QString Substitute(const QString &text, const QList<TTagValue> &tags)
{
    QString out;
    for (qsizetype at = 0; at < text.size();) {
        const auto found = std::find_if(tags.begin(), tags.end(), [&](const TTagValue &tag) {
            return !tag.Tag.isEmpty() && QStringView(text).mid(at).startsWith(tag.Tag, Qt::CaseInsensitive);
        });
        if (found == tags.end()) {
            out += text.at(at++);
            continue;
        }
        out += found->Value;
        at += found->Tag.size();
    }
    return out;
}

} // namespace

QString MakeSaveName(const TSaveNaming &naming, const QString &curFile, int counter, const TSavePhoto &photo)
{
    const QString fileName = QFileInfo(curFile).fileName();
    if (!naming.Advanced)
        return fileName;
    const qsizetype extStart = ExtensionStart(fileName);
    const QString taken = photo.Taken.isValid() ? photo.Taken.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss")) : QString();
    QString name = Substitute(naming.Template,
                              {{naming.DateTag, naming.Date},
                               {naming.CounterTag, QStringLiteral("%1").arg(counter, 2, 10, QLatin1Char('0'))},
                               {naming.NameTag, fileName.left(extStart)},
                               {naming.TakenTag, taken},
                               {naming.TitleTag, TitleForFileName(photo.Title)}});
    name.remove(QLatin1Char('%'));
    return name + fileName.mid(extStart);
}

bool NamesByCaptureTime(const TSaveNaming &naming)
{
    return naming.Advanced && !naming.TakenTag.isEmpty() && naming.Template.contains(naming.TakenTag, Qt::CaseInsensitive);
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
