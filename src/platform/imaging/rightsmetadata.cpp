#include "platform/imaging/rightsmetadata.h"

#include <algorithm>
#include <functional>

#include "platform/imaging/imagemetadata.h"

// exiv2 0.27 still hands out std::auto_ptr.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>

namespace Imaging {

bool RightsFields::isEmpty() const
{
    return creator.isEmpty() && copyright.isEmpty() && credit.isEmpty() && webStatement.isEmpty()
        && usageTerms.isEmpty() && contactEmail.isEmpty();
}

namespace {

// Longest values IPTC IIM 4.2 allows, in bytes.
constexpr int ByLineLimit = 32;
constexpr int CopyrightNoticeLimit = 128;
constexpr int CreditLimit = 32;

// ISO 2022 escape that marks IPTC text as UTF-8.
const char Utf8Marker[] = "\x1b%G";

const char ContactInfoKey[] = "Xmp.iptc.CreatorContactInfo";
const char ContactEmailKey[] = "Xmp.iptc.CreatorContactInfo/Iptc4xmpCore:CiEmailWork";

// What applying a request did to a file's metadata.
struct Changes
{
    // Set whenever a field is stored, even if it held the same value before.
    bool written = false;
    bool removed = false;
    bool any() const { return written || removed; }
};

// Applies one request to one photo's metadata. It holds references to the request and the
// warnings, which must outlive it, and m_changes adds up over its life, so each photo needs a
// writer of its own.
class RightsWriter
{
public:
    RightsWriter(const RightsRequest &request, const QString &shownName, QStringList &warnings)
        : m_request(request), m_name(shownName), m_warnings(warnings)
    {
    }

    // iptc is null for formats that hold none.
    Changes apply(Exiv2::ExifData &exif, Exiv2::IptcData *iptc, Exiv2::XmpData &xmp)
    {
        // Removal comes first, so that nothing just written is taken out again and keeps() judges
        // by what is left.
        removePrivate(exif, iptc, xmp);
        writeFields(exif, iptc, xmp);
        return m_changes;
    }

private:
    template<typename Data>
    void eraseWhere(Data &data, const std::function<bool(const std::string &key, const std::string &tag)> &match)
    {
        // erase returns the entry after the removed one, so the iterator is stepped only when
        // nothing was erased; stepping in both cases would skip an entry.
        for (auto it = data.begin(); it != data.end();) {
            if (match(it->key(), it->tagName())) {
                it = data.erase(it);
                m_changes.removed = true;
            } else {
                ++it;
            }
        }
    }

    void removePrivate(Exiv2::ExifData &exif, Exiv2::IptcData *iptc, Exiv2::XmpData &xmp)
    {
        const PrivacyOptions &privacy = m_request.privacy;
        if (privacy.removeAll) {
            eraseWhere(exif, [](const std::string &key, const std::string &) { return !keptByRemoveAll(key); });
            if (iptc)
                eraseWhere(*iptc, [](const std::string &key, const std::string &) { return !keptByRemoveAll(key); });
            eraseWhere(xmp, [](const std::string &key, const std::string &) { return !keptByRemoveAll(key); });
        }
        if (privacy.removeLocation) {
            eraseWhere(exif, [](const std::string &key, const std::string &) { return isLocation(key); });
            if (iptc)
                eraseWhere(*iptc, [](const std::string &key, const std::string &) { return isLocation(key); });
            eraseWhere(xmp, [](const std::string &key, const std::string &) { return isLocation(key); });
        }
        // Goes by tag name whatever the group, so the makers' groups need not be listed. The
        // options add up: Xmp.xmpRights.Owner survives removeAll but goes here, because its tag
        // contains "Owner". IPTC is not searched.
        if (privacy.removeSerials) {
            eraseWhere(exif, [](const std::string &, const std::string &tag) { return namesSerialOrOwner(tag); });
            eraseWhere(xmp, [](const std::string &, const std::string &tag) { return namesSerialOrOwner(tag); });
        }
    }

    static bool startsWith(const std::string &text, const char *prefix)
    {
        // Searching backwards from position 0 can match only at the start, so the rest of the text
        // is not scanned.
        return text.rfind(prefix, 0) == 0;
    }

    static bool isLocation(const std::string &key)
    {
        // Struct members and array items follow their parent's name.
        static const char *const prefixes[] = {
            "Exif.GPSInfo.", "Exif.Image.GPSTag", "Xmp.exif.GPS",
            "Iptc.Application2.City", "Iptc.Application2.SubLocation", "Iptc.Application2.ProvinceState",
            "Iptc.Application2.CountryCode", "Iptc.Application2.CountryName", "Iptc.Application2.LocationCode",
            "Iptc.Application2.LocationName", "Xmp.iptc.Location", "Xmp.iptc.CountryCode", "Xmp.photoshop.City",
            "Xmp.photoshop.State", "Xmp.photoshop.Country", "Xmp.iptcExt.LocationCreated",
            "Xmp.iptcExt.LocationShown"};
        // Bare prefixes match more loosely than isKeyOrPart: "Xmp.exif.GPS" takes
        // Xmp.exif.GPSLatitude and Xmp.exif.GPSAltitude alike.
        for (const char *prefix : prefixes)
            if (startsWith(key, prefix))
                return true;
        return false;
    }

    // Makers name these tags in their notes as the standard does
    // ("SerialNumber", "InternalSerialNumber", "OwnerName", "SerialNO").
    static bool namesSerialOrOwner(const std::string &tag)
    {
        return tag.find("Serial") != std::string::npos || tag.find("Owner") != std::string::npos;
    }

    // A key, or a member or item of it.
    static bool isKeyOrPart(const std::string &key, const std::string &name)
    {
        // The character after the name tells a part from a longer name: "Xmp.dc.creator[1]"
        // belongs to "Xmp.dc.creator", "Xmp.dc.creatorTool" would not. Reading it is within
        // bounds, since a key that starts with the name and differs from it is longer.
        return key == name || (startsWith(key, name.c_str()) && (key[name.size()] == '/' || key[name.size()] == '['));
    }

    // What outlives removeAll: the rights fields themselves, and the tags without which the rest
    // would show wrongly. Without the orientation a photo may appear turned, without the colour
    // profile its colours may shift, and without the character set the remaining IPTC text may be
    // misread. A rights field newly added to writeFields belongs here too, or removeAll will drop
    // the value a photo already has.
    static bool keptByRemoveAll(const std::string &key)
    {
        // The TIFF colour profile is an EXIF tag.
        static const char *const kept[] = {
            "Exif.Image.Artist", "Exif.Image.Copyright", "Exif.Image.Orientation", "Exif.Image.InterColorProfile",
            "Iptc.Envelope.CharacterSet", "Iptc.Application2.Byline", "Iptc.Application2.Copyright",
            "Iptc.Application2.Credit", "Xmp.dc.creator", "Xmp.dc.rights", "Xmp.photoshop.Credit",
            "Xmp.iptc.CreatorContactInfo", "Xmp.tiff.Orientation"};
        return startsWith(key, "Xmp.xmpRights.")
            || std::any_of(std::begin(kept), std::end(kept), [&key](const char *name) { return isKeyOrPart(key, name); });
    }

    // Stores each value in every block that has a place for it; web statement, usage terms and
    // e-mail go to XMP alone. Each key is judged by itself, so an Artist already in EXIF does not
    // stop the creator from being added to XMP. An empty field leaves what the photo has.
    void writeFields(Exiv2::ExifData &exif, Exiv2::IptcData *iptc, Exiv2::XmpData &xmp)
    {
        const RightsFields &f = m_request.fields;
        setExif(exif, "Exif.Image.Artist", f.creator);
        setExif(exif, "Exif.Image.Copyright", f.copyright);
        if (iptc) {
            setIptc(*iptc, "Iptc.Application2.Byline", f.creator, ByLineLimit, "creator");
            setIptc(*iptc, "Iptc.Application2.Copyright", f.copyright, CopyrightNoticeLimit, "copyright notice");
            setIptc(*iptc, "Iptc.Application2.Credit", f.credit, CreditLimit, "credit line");
        }
        setXmp(xmp, "Xmp.dc.creator", Exiv2::xmpSeq, f.creator);
        setXmp(xmp, "Xmp.dc.rights", Exiv2::langAlt, f.copyright);
        if (!f.copyright.isEmpty())
            setXmp(xmp, "Xmp.xmpRights.Marked", Exiv2::xmpText, QStringLiteral("True"));
        setXmp(xmp, "Xmp.photoshop.Credit", Exiv2::xmpText, f.credit);
        setXmp(xmp, "Xmp.xmpRights.WebStatement", Exiv2::xmpText, f.webStatement);
        setXmp(xmp, "Xmp.xmpRights.UsageTerms", Exiv2::langAlt, f.usageTerms);
        setContactEmail(xmp, f.contactEmail);
    }

    template<typename Data, typename Key>
    bool keeps(const Data &data, const Key &key) const
    {
        if (m_request.replaceExisting)
            return false;
        const auto it = data.findKey(key);
        // A value of blanks alone counts as missing, so a field that a camera padded with spaces
        // is filled. c_str() ends the text at its first NUL, which leaves out padding after it.
        return it != data.end() && !QString::fromUtf8(it->toString().c_str()).trimmed().isEmpty();
    }

    void setExif(Exiv2::ExifData &exif, const char *key, const QString &value)
    {
        if (value.isEmpty() || keeps(exif, Exiv2::ExifKey(key)))
            return;
        // The index operator adds the key if it is missing and otherwise gives the present entry,
        // whose value is overwritten.
        exif[key] = value.toUtf8().toStdString();
        m_changes.written = true;
    }

    // Unlike the other setters, this one may shorten the value, with a warning. Old entries under
    // the key are looked up afresh after each erase, because erasing invalidates the iterators.
    void setIptc(Exiv2::IptcData &iptc, const char *key, const QString &value, int limit, const char *what)
    {
        const Exiv2::IptcKey iptcKey(key);
        if (value.isEmpty() || keeps(iptc, iptcKey))
            return;
        QByteArray utf8 = value.toUtf8();
        // The limit is in bytes, not characters: a name of 20 Cyrillic letters takes 40 bytes in
        // UTF-8 and is too long for a by-line of 32.
        if (utf8.size() > limit) {
            utf8 = cutUtf8(utf8, limit);
            m_warnings << QStringLiteral("\"%1\": the %2 is longer than IPTC allows (%3 bytes); IPTC holds \"%4\", "
                                         "EXIF and XMP hold it whole.")
                              .arg(m_name, QLatin1String(what))
                              .arg(limit)
                              .arg(QString::fromUtf8(utf8));
        }
        // By-line may repeat: the one written replaces them all.
        for (auto it = iptc.findKey(iptcKey); it != iptc.end(); it = iptc.findKey(iptcKey))
            iptc.erase(it);
        // ASCII reads the same with or without the marker, so the block is marked only when the
        // new value needs it.
        if (!isAscii(utf8))
            markUtf8(iptc);
        Exiv2::StringValue text(utf8.toStdString());
        iptc.add(iptcKey, &text);
        m_changes.written = true;
    }

    // utf8 must be longer than limit, since the byte at limit, the first to be cut off, is looked
    // at. With a limit of 32 and a two-byte letter at bytes 31 and 32, byte 32 is a continuation
    // byte, so the cut moves back to 31 and the letter is dropped whole.
    static QByteArray cutUtf8(const QByteArray &utf8, int limit)
    {
        int end = limit;
        while (end > 0 && (uchar(utf8.at(end)) & 0xC0) == 0x80) // a continuation byte: back to a whole character
            --end;
        return utf8.left(end);
    }

    static bool isAscii(const QByteArray &bytes)
    {
        return std::all_of(bytes.begin(), bytes.end(), [](char c) { return uchar(c) < 0x80; });
    }

    // Marks the IPTC block as UTF-8. Text already there without the marker
    // was read as Latin-1 by every reader; what is not valid UTF-8 is
    // converted, so the marker does not change what it says.
    static void markUtf8(Exiv2::IptcData &iptc)
    {
        const Exiv2::IptcKey markerKey("Iptc.Envelope.CharacterSet");
        const auto marker = iptc.findKey(markerKey);
        // Already marked, perhaps for an earlier field of this request: the text is UTF-8 and must
        // not be converted a second time.
        if (marker != iptc.end() && marker->toString() == Utf8Marker)
            return;
        for (Exiv2::Iptcdatum &datum : iptc) {
            if (datum.typeId() != Exiv2::string)
                continue;
            const QByteArray bytes = QByteArray::fromStdString(datum.toString());
            // Invalid UTF-8 does not survive the round trip through QString. A lone byte E9 comes
            // back as the replacement character's EF BF BD, so it is taken as Latin-1 and stored
            // as C3 A9; text that comes back unchanged is left alone.
            if (!isAscii(bytes) && QString::fromUtf8(bytes).toUtf8() != bytes)
                datum.setValue(QString::fromLatin1(bytes).toUtf8().toStdString());
        }
        iptc[markerKey.key()] = std::string(Utf8Marker);
    }

    void setXmp(Exiv2::XmpData &xmp, const char *key, Exiv2::TypeId type, const QString &value)
    {
        const Exiv2::XmpKey xmpKey(key);
        if (value.isEmpty() || keeps(xmp, xmpKey))
            return;
        // add appends without looking for the same key, so the old entry is erased first. For a
        // language alternative this drops its other languages too, which would otherwise go on
        // stating the old text.
        const auto old = xmp.findKey(xmpKey);
        if (old != xmp.end())
            xmp.erase(old);
        const std::string text = value.toUtf8().toStdString();
        if (type == Exiv2::langAlt) {
            Exiv2::LangAltValue alt;
            alt.value_["x-default"] = text;
            xmp.add(xmpKey, &alt);
        } else {
            // read adds the text to a sequence as a single item, so a creator given as "A, B" is
            // one entry, not two.
            const Exiv2::Value::AutoPtr v = Exiv2::Value::create(type);
            v->read(text);
            xmp.add(xmpKey, v.get());
        }
        m_changes.written = true;
    }

    void setContactEmail(Exiv2::XmpData &xmp, const QString &email)
    {
        const Exiv2::XmpKey key(ContactEmailKey);
        if (email.isEmpty() || keeps(xmp, key))
            return;
        // The address is a member of a structure, which needs an entry of its own before the
        // member. An existing structure is kept, and with it members such as a phone number.
        if (xmp.findKey(Exiv2::XmpKey(ContactInfoKey)) == xmp.end()) {
            Exiv2::XmpTextValue info;
            info.setXmpStruct();
            xmp.add(Exiv2::XmpKey(ContactInfoKey), &info);
        }
        xmp[ContactEmailKey] = email.toUtf8().toStdString();
        m_changes.written = true;
    }

    const RightsRequest &m_request;
    const QString m_name;
    QStringList &m_warnings;
    Changes m_changes;
};

// A block that Exiv2 can read but not write in this format counts as not writable.
bool canWrite(const Exiv2::Image &image, Exiv2::MetadataId block)
{
    const Exiv2::AccessMode mode = image.checkMode(block);
    return mode == Exiv2::amWrite || mode == Exiv2::amReadWrite;
}

QByteArray readAll(Exiv2::BasicIo &io)
{
    // Writing leaves the position wherever it ended, so reading starts from the beginning again. A
    // short read gives an empty array, which rewrite treats as failure.
    io.seek(0, Exiv2::BasicIo::beg);
    QByteArray data(qsizetype(io.size()), Qt::Uninitialized);
    if (io.read(reinterpret_cast<Exiv2::byte *>(data.data()), long(data.size())) != long(data.size()))
        return {};
    return data;
}

QString notWritten(const QString &name, const QString &why)
{
    return QStringLiteral("\"%1\": the creator, copyright and other rights fields were not written (%2).")
        .arg(name, why);
}

RightsResult rewrite(const QByteArray &data, const RightsRequest &request, const QString &name)
{
    RightsResult result{data, {}, {}};
    auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte *>(data.constData()), long(data.size()));
    image->readMetadata();
    // These are copies: the image itself stays as read until the set calls below.
    Exiv2::ExifData exif = image->exifData();
    Exiv2::IptcData iptc = image->iptcData();
    Exiv2::XmpData xmp = image->xmpData();
    const bool holdsIptc = canWrite(*image, Exiv2::mdIptc);
    // Without writable IPTC the writer gets null, so it neither counts changes that could not be
    // stored nor warns of shortened values.
    const Changes changes = RightsWriter(request, name, result.warnings).apply(exif, holdsIptc ? &iptc : nullptr, xmp);
    // The comment lies outside the three containers, so the writer cannot see it; it has to be
    // able to cause a rewrite by itself.
    const bool dropComment = request.privacy.removeAll && !image->comment().empty();
    if (!changes.any() && !dropComment)
        return result;
    // With neither block writable the request cannot be met; the exception lets withRights choose
    // between an error and a warning.
    if (!canWrite(*image, Exiv2::mdExif) && !canWrite(*image, Exiv2::mdXmp))
        throw Exiv2::Error(Exiv2::kerWritingImageFormatUnsupported, image->mimeType());
    if (canWrite(*image, Exiv2::mdExif))
        image->setExifData(exif);
    if (holdsIptc)
        image->setIptcData(iptc);
    if (canWrite(*image, Exiv2::mdXmp)) {
        // Some writers (WebP) fall back on the packet read when the data is
        // empty, which would bring back all that was removed.
        image->clearXmpPacket();
        image->setXmpData(xmp);
    }
    if (dropComment)
        image->clearComment();
    image->writeMetadata();
    result.data = readAll(image->io());
    if (result.data.isEmpty())
        throw Exiv2::Error(Exiv2::kerFailedToReadImageData);
    return result;
}

} // namespace

RightsResult withRights(const QByteArray &data, const RightsRequest &request, const QString &shownName)
{
    if (request.isEmpty())
        return {data, {}, {}};
    try {
        return rewrite(data, request, shownName);
    } catch (const std::exception &e) {
        const QString why = QString::fromUtf8(e.what());
        // Publishing what the user asked to remove would be worse than not
        // publishing the photo at all.
        if (!request.privacy.isEmpty())
            return {data, {},
                    QStringLiteral("\"%1\" is not written: its location and other private metadata could not be "
                                   "removed (%2).")
                        .arg(shownName, why)};
        // Nothing had to be removed, so the photo goes out as it was: the message is a warning,
        // and the error stays empty.
        return {data, {notWritten(shownName, why)}, {}};
    }
}

CarriedMetadata withRights(const CarriedMetadata &carried, const RightsRequest &request, const QString &shownName,
                           QStringList &warnings)
{
    if (request.isEmpty())
        return carried;
    CarriedMetadata result = carried;
    try {
        Exiv2::ExifData exif;
        // decode returns the byte order it finds, and encoding uses it again; little-endian serves
        // when there was no EXIF.
        Exiv2::ByteOrder order = Exiv2::littleEndian;
        // The first six bytes are the "Exif\0\0" header, which the parser does not expect; it is
        // put back in front of the encoded block.
        if (carried.exif.size() > 6)
            order = Exiv2::ExifParser::decode(exif, reinterpret_cast<const Exiv2::byte *>(carried.exif.constData()) + 6,
                                              uint32_t(carried.exif.size() - 6));
        Exiv2::XmpData xmp;
        if (!carried.xmp.isEmpty())
            Exiv2::XmpParser::decode(xmp, carried.xmp.toStdString());
        if (!RightsWriter(request, shownName, warnings).apply(exif, nullptr, xmp).any())
            return carried;
        result.exif.clear();
        // If no tag is left, exif stays empty instead of holding a bare header.
        if (!exif.empty()) {
            Exiv2::Blob blob;
            Exiv2::ExifParser::encode(blob, order == Exiv2::invalidByteOrder ? Exiv2::littleEndian : order, exif);
            result.exif = QByteArray("Exif\0\0", 6)
                + QByteArray(reinterpret_cast<const char *>(blob.data()), qsizetype(blob.size()));
        }
        std::string packet;
        result.xmp.clear();
        if (!xmp.empty() && Exiv2::XmpParser::encode(packet, xmp) == 0)
            result.xmp = QByteArray::fromStdString(packet);
    } catch (const std::exception &e) {
        warnings << notWritten(shownName, QString::fromUtf8(e.what()));
        // After a failed removal the photo goes on without carried metadata, so that what was to
        // be removed is not published; the other withRights refuses the photo instead.
        return request.privacy.isEmpty() ? carried : CarriedMetadata();
    }
    return result;
}

} // namespace Imaging

#pragma GCC diagnostic pop
