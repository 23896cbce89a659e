#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>

namespace Imaging {

// Qt decodes a GIF or BMP whose data stops short without complaint, filling
// the missing part; this tells such files apart. Returns why the data of
// `format` is incomplete, or an empty string when nothing is seen missing
// (also for formats whose decoder reports truncation itself).
QString missingData(const QByteArray &format, const uchar *data, qint64 size);

// The size of the picture a container format (an icon file) holds in the
// entry that is decoded, where it may differ from the size its directory
// gives; an invalid size for other formats.
QSize containedPictureSize(const QByteArray &format, const uchar *data, qint64 size);

} // namespace Imaging
