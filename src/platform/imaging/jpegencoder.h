#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <memory>

namespace Imaging {

// Whether encodeJpeg takes `image` as it is: 32-bit RGB without text keys,
// the layout photos are decoded and edited in.
bool canEncodeJpegDirectly(const QImage &image);

// Encodes such an image with libjpeg straight from its pixels, the same
// file Qt's JPEG writer makes (defaults, baseline tables at `quality`,
// density from the image's dots per metre, its ICC profile) without
// Qt's row-by-row copy to 24-bit RGB. The chroma is sampled as
// `chromaSampling` says (see jpegChromaSampling), 4:2:0 when it is invalid.
// Empty with `why` set on failure.
QByteArray encodeJpeg(const QImage &image, int quality, QString &why, QSize chromaSampling = {});

// Encodes a photo a band of rows at a time into the file encodeJpeg makes
// of the whole photo. After an error every call fails and error() says why.
class JpegRowEncoder
{
public:
    JpegRowEncoder();
    ~JpegRowEncoder();
    Q_DISABLE_COPY(JpegRowEncoder)

    // Begins a photo of `size`; density and ICC profile come from `like`,
    // which stands for the whole photo (a band of it will do). Chroma is
    // sampled as encodeJpeg says.
    bool start(QSize size, int quality, const QImage &like, QSize chromaSampling = {});
    // Encodes the next rows.height() rows, taken from an image that
    // canEncodeJpegDirectly accepts.
    bool writeRows(const QImage &rows);
    // Ends the file after the last row and hands it over.
    QByteArray finish();
    QString error() const;

private:
    bool startWithProfile(QSize size, int quality, const QImage &like, const QByteArray &icc, QSize chromaSampling);
    bool finishCompress();

    struct State;
    std::unique_ptr<State> d;
};

} // namespace Imaging
