#pragma once

#include <QByteArray>
#include <QString>

namespace Imaging {

// Qt decodes a GIF or BMP whose data stops short without complaint, filling
// the missing part; this tells such files apart. Returns why the data of
// `format` is incomplete, or an empty string when nothing is seen missing
// (also for formats whose decoder reports truncation itself).
QString missingData(const QByteArray &format, const uchar *data, qint64 size);

} // namespace Imaging
