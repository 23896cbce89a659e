#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

#include "platform/imaging/jpegbands.h"
#include "platform/imaging/jpegblockedit.h"
#include "platform/imaging/rightsmetadata.h"

// Reading and writing photos. Every function reports failure through its
// result, with a message that names the file; none of them throws.
namespace Imaging {

// Largest photo the program opens, in pixels.
inline constexpr qint64 MaxPixels = 100'000'000;
// Longest side the program opens, in pixels; libpng's own limit.
inline constexpr int MaxSide = 1'000'000;

// Quality used for JPEG output when the source gives none (not a JPEG).
inline constexpr int DefaultJpegQuality = 75;
// Qualities of the other lossy formats when none is asked for: about what
// JPEG's default looks like on screen, in each encoder's own scale.
inline constexpr int DefaultWebpQuality = 80;
inline constexpr int DefaultAvifQuality = 50;

struct Status
{
    QString error;
    bool ok() const { return error.isEmpty(); }
    QStringList warnings = {}; // what was written short of the request, though the file was written
};

// Photos are handled upright: the sizes and pixels below are the photo as
// its EXIF orientation says it is shown, so a phone portrait stored lying on
// its side is tall. Files written keep orientation 1.
struct ImageInfo
{
    QByteArray format; // lower-case format name found in the content: "jpeg", "png", "gif", "bmp", ...
    QSize size;        // full pixel size, upright
    QString error;
    int orientation = 1; // the file's EXIF orientation, 1 to 8
    bool ok() const { return error.isEmpty(); }
};

struct ImageResult
{
    QImage image;      // upright
    QByteArray format; // format of the file the image came from (empty when not from a file)
    QSize fullSize;    // the file's full pixel size, upright; larger than image.size() after a scaled decode
    QString error;
    int orientation = 1; // the file's EXIF orientation, already applied to image and fullSize
    bool ok() const { return error.isEmpty(); }
};

struct SaveOptions
{
    int quality = DefaultJpegQuality; // JPEG, WebP and AVIF quality 1..100; ignored by lossless formats
    // The file whose EXIF, IPTC and XMP are carried over, and whose chroma
    // sampling a JPEG result keeps when it is a colour JPEG (else 4:2:0);
    // empty for none.
    QString metadataFrom;
    // Rights written and private metadata removed; a request that cannot be
    // met in full is a warning, or a failure when something was to be removed.
    RightsRequest rights = {};
};

// Raises Qt's image allocation limit so that MaxPixels photos load, and
// quiets exiv2's console warnings. Called by every function below, so
// calling it at start-up only makes the set-up happen early.
void setUp();

// Format (by content, not extension) and pixel size, without decoding pixels.
ImageInfo probeImage(const QString &path);

// The full image, turned upright by the file's EXIF orientation.
ImageResult loadImage(const QString &path);

// The image decoded for a later resample to `target`: JPEGs are decoded at
// the smallest DCT scale (1/2, 1/4, 1/8) that still leaves a factor of two
// for the final kernel; other formats load whole. fullSize is the file's size.
ImageResult loadImageForSize(const QString &path, QSize target);

// The photo resampled with Lanczos3 to exactly `size` (Format_RGB32 or
// premultiplied ARGB32), as loadImageForSize and resampleLanczos3 give it:
// a colour JPEG streams from its DCT-scaled decode into the reduction, so
// neither the photo nor its scaled decode is ever held whole.
ImageResult loadResized(const QString &path, QSize size);

// A thumbnail that fits in `box` (aspect kept; smaller photos keep their
// size), decoded cheaply; fullSize is the photo's own pixel size.
ImageResult loadThumbnail(const QString &path, QSize box = QSize(100, 100));

// Writes `image` to `path` in the format its extension names (jpg/jpeg/jpe,
// png, gif, bmp, tif/tiff, webp). The file is replaced atomically: on
// failure a previous file at `path` stays as it was. Metadata of
// options.metadataFrom is kept (JPEG, PNG) with the orientation set to 1 and
// the EXIF pixel dimensions set to the image's size. A JPEG holds no alpha:
// transparency is blended onto white.
Status saveImage(const QImage &image, const QString &path, const SaveOptions &options = {});

// Writes the photo at `source`, unchanged, to `path` as saveImage writes
// what loadImage gives of it. A HEIF, AVIF or JPEG XL photo written as a
// JPEG passes from its decoder to the encoder a band of rows at a time, so
// that it is never held whole.
Status convertImage(const QString &source, const QString &path, const SaveOptions &options = {});

// Writes an encoded JPEG file (see rotateJpegLossless) to `path` the way
// saveImage writes a picture: atomically, with the metadata of
// `metadataFrom` describing `size`. Should `path` name another format, the
// data is decoded and saved in that format, JPEG output at `quality`.
Status saveJpegData(const QByteArray &jpeg, QSize size, const QString &path, const QString &metadataFrom,
                    int quality);

// Writes the file `source` with `rights` applied to `target` (which may be
// `source` itself), atomically; a format exiv2 cannot write, or a file whose
// metadata it cannot read, is written as it is with a warning, unless
// something was to be removed from it: that fails, and `target` is left as
// it was. Nothing to change writes the bytes as they are.
Status writeWithRights(const QString &source, const QString &target, const RightsRequest &rights);

struct BandEditResult
{
    Status status;
    bool taken = false; // false: not a colour JPEG, nothing written; status says why
};

// Writes the JPEG photo at `source`, each band of its rows changed, to
// `target`, a JPEG file name, as saveImage writes: atomically, at
// options.quality, with the metadata of options.metadataFrom. `start` is
// told the photo's pixel size before the first band and gives the edit of
// every band. The file is the one saveImage makes of the photo loaded and
// edited whole, but the photo is never held whole and decoding runs beside
// editing and encoding. Photos this cannot take (not a colour JPEG, one
// whose EXIF orientation asks for a turn, or a file whose header does not
// read) are left to the whole-photo path, which
// says what is wrong with them: `taken` is false and `start` is not called.
BandEditResult editJpegInBands(const QString &source, const QString &target, const SaveOptions &options,
                               const RowBandStart &start);

// Writes the JPEG photo at `source` to `target`, a JPEG file name, with the
// layers `start` plans burned in block by block (see editJpegBlocks): the
// MCUs they touch are decoded, edited and encoded again with the source's
// own tables, every other block is copied as it is, and the file is written
// as saveImage writes, with the metadata of `metadataFrom`. `taken` is false,
// and nothing is written, for the photos editJpegInBands leaves alone, for
// JPEGs that are neither colour nor grey and where the touched MCUs are more
// than `maxTouchedShare` of the photo; the band or whole-photo path is then
// the one to take.
BandEditResult editJpegInBlocks(const QString &source, const QString &target, const QString &metadataFrom,
                                double maxTouchedShare, const JpegBlockEditStart &start);

// Format name that saveImage would write for `path`, empty when unsupported.
// Written: jpeg, png, webp, avif (through libvips), gif, bmp, tiff. Read
// besides: HEIF/HEIC ("heif") and JPEG XL ("jxl") where libvips has them.
QByteArray formatForPath(const QString &path);

// The extension files of a format saveImage writes get ("jpg", "tif",
// "webp", ...); empty for formats it does not write.
QString suffixForFormat(const QByteArray &format);

// The quality a lossy format is written at when none is asked for.
int defaultQuality(const QByteArray &format);

// Name patterns of the photo files this program reads ("*.jpg", "*.heic",
// ...), for file dialogs; JPEG XL only where libvips reads it.
QStringList photoFilePatterns();

} // namespace Imaging
