/*
 * Works out which sizes a photo is offered in and produces the encoded picture for one of them.
 * photo() looks its suffix up in the list from sizes(), hands back uploaded bytes unchanged for
 * the original, and otherwise scales the uploaded or a generated picture. Scaled pictures and
 * buddy icons go through one cache under a mutex, so several threads may ask at once.
 */
#include "simpictures.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QImageWriter>
#include <QPainter>

#include <algorithm>

#include "simstate.h"

namespace {

struct StandardSize
{
    const char *label;
    const char *suffix;
    const char *pageCode;
    int longEdge; // 0: the original
    bool square;
};

// Flickr's size ladder; a size is offered when it is smaller than the original.
const StandardSize standardSizes[] = {
    {"Square", "s", "sq", 75, true},       {"Thumbnail", "t", "t", 100, false}, {"Small", "m", "s", 240, false},
    {"Medium", "", "m", 500, false},       {"Medium 640", "z", "z", 640, false}, {"Large", "b", "l", 1024, false},
    {"Original", "o", "o", 0, false},
};

// Integer division rounds down: 3000x2000 at 500 gives 500x333. The lower bound of 1 keeps a very
// flat picture drawable; 2000x10 at 100 would otherwise get height 0.
QSize fitted(const QSize &original, int longEdge)
{
    if (original.width() >= original.height())
        return {longEdge, std::max(1, original.height() * longEdge / original.width())};
    return {std::max(1, original.width() * longEdge / original.height()), longEdge};
}

// A picture that differs per photo, so a client that mixes up two photos
// or two sizes shows it: a hue from the id, bands, and a frame.
QImage generatedPicture(const QString &id, const QSize &size)
{
    const int hue = int(qHash(id) % 360);
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, QColor::fromHsv(hue, 200, 240));
    // The remainder keeps the second hue within 0 to 359: 330 becomes 30.
    gradient.setColorAt(1, QColor::fromHsv((hue + 60) % 360, 255, 120));
    painter.fillRect(image.rect(), gradient);
    const int band = std::max(1, size.height() / 8);
    // One band in three is tinted: at height 240 a band is 30 high and they start at 30, 120 and
    // 210.
    for (int y = band; y < size.height(); y += 3 * band)
        painter.fillRect(0, y, size.width(), band, QColor::fromHsv((hue + 180) % 360, 120, 230, 120));
    painter.setPen(QPen(Qt::white, std::max(1, size.width() / 100)));
    painter.drawRect(image.rect().adjusted(0, 0, -1, -1));
    return image;
}

// Cuts the largest centred square before scaling, so nothing is stretched: 300x200 loses 50 on the
// left and 50 on the right.
QImage squareCrop(const QImage &image, int edge)
{
    const int side = std::min(image.width(), image.height());
    const QRect middle((image.width() - side) / 2, (image.height() - side) / 2, side, side);
    return image.copy(middle).scaled(edge, edge, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(85);
    writer.write(image);
    return bytes;
}

} // namespace

QList<SimSize> SimPictures::sizes(const SimPhoto &photo)
{
    const QSize original(photo.width, photo.height);
    const int longest = std::max(photo.width, photo.height);
    QList<SimSize> result;
    for (const StandardSize &standard : standardSizes) {
        const QString label = QString::fromLatin1(standard.label);
        // An empty sizeLabels sets no restriction; otherwise the label has to be listed there too.
        if (!photo.sizeLabels.isEmpty() && !photo.sizeLabels.contains(label))
            continue;
        // Without a restriction, a photo of 600x400 gets 75x75, 100x66, 240x160, 500x333 and
        // 600x400, while 640 and 1024 are left out. The thumbnail stays even when the photo is no
        // longer than 100, then at the photo's own size.
        QSize size = original;
        if (standard.square)
            size = QSize(standard.longEdge, standard.longEdge);
        else if (standard.longEdge > 0 && standard.longEdge < longest)
            size = fitted(original, standard.longEdge);
        else if (standard.longEdge > 0 && standard.longEdge > 100)
            continue; // Flickr never offers a size above the original
        result << SimSize{label, QString::fromLatin1(standard.suffix), QString::fromLatin1(standard.pageCode), size};
    }
    return result;
}

QByteArray SimPictures::photo(const SimPhoto &photo, const QString &suffix, QString *mimeType)
{
    const QList<SimSize> offered = sizes(photo);
    const auto it = std::find_if(offered.cbegin(), offered.cend(),
                                 [&](const SimSize &size) { return size.suffix == suffix; });
    // The caller sees the empty result; mimeType is left untouched in this case.
    if (it == offered.cend())
        return {};
    const bool original = suffix == QLatin1String("o");
    *mimeType = original ? mimeTypeOf(photo.originalFormat) : QStringLiteral("image/jpeg");
    if (original && !photo.originalBytes.isEmpty())
        return photo.originalBytes;
    // A changed lastUpdate gives a new key, so a picture cached before the change is not served
    // again.
    const QString key = QStringLiteral("%1|%2|%3").arg(photo.id, suffix).arg(photo.lastUpdate);
    const QSize size = it->size;
    const bool png = original && photo.originalFormat == QLatin1String("png");
    return cached(key, [&]() {
        const QImage source = photo.originalBytes.isEmpty()
                                  ? generatedPicture(photo.id, QSize(photo.width, photo.height))
                                  : QImage::fromData(photo.originalBytes);
        const QImage scaled = suffix == QLatin1String("s")
                                  ? squareCrop(source, size.width())
                                  : source.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        return encoded(scaled, png ? "png" : "jpeg");
    });
}

QByteArray SimPictures::buddyIcon(const QString &nsid)
{
    return cached(QStringLiteral("icon|") + nsid,
                  [&]() { return encoded(generatedPicture(nsid, QSize(48, 48)), "jpeg"); });
}

QString SimPictures::mimeTypeOf(const QString &format)
{
    if (format == QLatin1String("png"))
        return QStringLiteral("image/png");
    if (format == QLatin1String("gif"))
        return QStringLiteral("image/gif");
    return QStringLiteral("image/jpeg");
}

// make() runs without the lock, so slow scaling does not hold up hits on other keys. Two threads
// may then build the same picture, and the later insert replaces the earlier one.
QByteArray SimPictures::cached(const QString &key, const std::function<QByteArray()> &make)
{
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_cache.constFind(key);
        if (it != m_cache.cend())
            return *it;
    }
    const QByteArray bytes = make();
    std::lock_guard lock(m_mutex);
    // Fixture photos are few; the bound only guards against a long upload run.
    if (m_cache.size() > 256)
        m_cache.clear();
    m_cache.insert(key, bytes);
    return bytes;
}
