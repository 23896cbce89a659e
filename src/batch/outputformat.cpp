/*
 * Turns a chosen output format into what a save needs: the format to write, a file name to match
 * and a quality. An empty format stands for "keep", so that name is translated on the way in and
 * out. Resolving "keep" takes the source's format, and the quality in turn depends on the target
 * format.
 */
#include "batch/outputformat.h"

#include <QFileInfo>

#include "platform/imaging/jpegquality.h"
#include "platform/shell/shownpath.h"

namespace {

const QByteArray Keep = QByteArrayLiteral("keep");

// Formats written in place of a source's own, which this program reads but
// does not write.
bool IsReadOnlyFormat(const QByteArray &format)
{
    // A format without a suffix counts too, as no file name could be built for it.
    return format == "heif" || format == "jxl" || Imaging::suffixForFormat(format).isEmpty();
}

} // namespace

QStringList OutputFormatNames()
{
    return {QString::fromLatin1(Keep), QStringLiteral("jpeg"), QStringLiteral("png"), QStringLiteral("webp"),
            QStringLiteral("avif")};
}

bool ReadOutputFormat(const QString &name, TOutputFormat &format)
{
    const QString lower = name.trimmed().toLower();
    if (!OutputFormatNames().contains(lower) && lower != QLatin1String("jpg"))
        return false;
    format.Format = lower == QLatin1String("jpg") ? QByteArray("jpeg") : lower.toLatin1();
    // KeepsFormat tests for an empty format, so the word itself must not stay here; Quality is
    // left as the caller set it.
    if (format.Format == Keep)
        format.Format.clear();
    return true;
}

QString OutputFormatName(const TOutputFormat &format)
{
    return QString::fromLatin1(format.KeepsFormat() ? Keep : format.Format);
}

QByteArray OutputFormatFor(const TOutputFormat &format, const QByteArray &sourceFormat)
{
    if (!format.KeepsFormat())
        return format.Format;
    return IsReadOnlyFormat(sourceFormat) ? QByteArray("jpeg") : sourceFormat;
}

QString NameForFormat(const QString &name, const QByteArray &format)
{
    if (Imaging::formatForPath(name) == format)
        return name;
    const QFileInfo info(name);
    // Only the last extension goes: "a.b.heic" has the stem "a.b".
    const QString stem = info.suffix().isEmpty() ? info.fileName() : info.completeBaseName();
    // Cut from the name's own text, so a relative or absent folder stays as written.
    const QString folder = name.left(name.size() - info.fileName().size());
    return folder + stem + u'.' + Imaging::suffixForFormat(format);
}

int OutputQuality(const TOutputFormat &format, const QString &source, const QByteArray &sourceFormat,
                  const QByteArray &targetFormat)
{
    if (format.Quality != KeepQuality)
        return format.Quality;
    if (targetFormat == "jpeg")
        return Imaging::qualityToKeep(source, sourceFormat);
    return Imaging::defaultQuality(targetFormat);
}

Imaging::Status ConvertFile(const QString &source, const QString &target, int quality,
                            const Imaging::RightsRequest &rights)
{
    return Imaging::convertImage(source, target, {quality, source, rights});
}
