/*
 * Turns Flickr's XML answers into values or errors. GenerateFromXML() first decides whether the
 * answer is a failure; if so it reads code and message and throws, otherwise it sets up the shared
 * XmlParser and lets the subclass's Parse() walk the parts. Parse() advances with NextPart() and
 * inspects the current part through the At, Cur and SetAttr helpers, which are usable only between
 * ParseInitialize() and ParseFinalize(). Upload results and tickets are read by separate functions
 * with parsers of their own.
 */
#include "flickrxml.h"

#include "platform/xml/xmlpullparser.h"

const QString &NotLoadedMark()
{
    static const QString mark = QStringLiteral("\x01\x02\x03\x04\x05");
    return mark;
}

void TFlickrError::Clear()
{
    Response.clear();
    Code.clear();
    Message.clear();
}

// The text for what() joins both parts, so code 98 with message "Bad token" reads "98=Bad token";
// the separate fields are kept for callers that test the code.
EFlickrError::EFlickrError(const QString &code, const QString &message)
    : std::runtime_error((code + u'=' + message).toStdString())
    , Code(code)
    , Message(message)
{
}

namespace {

// Reads a failure answer: attribute or text sources for code and message,
// a later element overriding an earlier one.
class TFailureReader : public TFlickrXml
{
public:
    explicit TFailureReader(bool uploadFormat)
        : UploadFormat(uploadFormat)
    {
    }

    TFlickrError Read(const QString &xml)
    {
        Error.Response = QString(xml).replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
        ParseInitialize(Error.Response);
        Parse();
        ParseFinalize();
        // "=" alone tells the user nothing.
        if (Error.Code.isEmpty() && Error.Message.isEmpty())
            Error.Message = QStringLiteral("Flickr reported a failure without saying why");
        return Error;
    }

protected:
    void Parse() override
    {
        // In the upload format both values come from element text. In the other they come from the
        // attributes of err, and text inside the element is used just when no message was found
        // before it.
        while (NextPart()) {
            if (UploadFormat) {
                if (AtText(QStringLiteral("error")))
                    Error.Code = CurText();
                else if (AtText(QStringLiteral("verbose")))
                    Error.Message = CurText();
            } else if (AtTag(QStringLiteral("err"))) {
                SetAttr(QStringLiteral("code"), Error.Code);
                SetAttr(QStringLiteral("msg"), Error.Message);
            } else if (AtText(QStringLiteral("err")) && Error.Message.isEmpty()) {
                // Some answers put the message inside the element, often as CDATA.
                Error.Message = CurText();
            }
        }
    }

private:
    bool UploadFormat;
    TFlickrError Error;
};

} // namespace

TFlickrXml::TFlickrXml() = default;
TFlickrXml::~TFlickrXml() = default;

namespace {

enum class TFailureFormat { None, Rest, Upload };

// Besides the texts looked for, the structure: a failure written with other
// quotes, or with its status in CDATA, is still a failure.
TFailureFormat FailureFormat(const QString &xml)
{
    // The plain text searches settle the usual failures without parsing; an answer that matches
    // neither is scanned in full below.
    if (xml.contains(QStringLiteral("<rsp stat=\"fail\">")))
        return TFailureFormat::Rest;
    if (xml.contains(QStringLiteral("<status>fail")))
        return TFailureFormat::Upload;
    using Part = XmlPullParser::PartType;
    XmlPullParser parser(xml);
    while (parser.scan()) {
        // Catches, for example, <rsp stat='fail'>, which the search for double quotes misses.
        if (parser.curPartType() == Part::StartTag && parser.curName() == QLatin1String("rsp")
            && parser.curAttr(QStringLiteral("stat")) == QStringLiteral("fail"))
            return TFailureFormat::Rest;
        if ((parser.curPartType() == Part::Text || parser.curPartType() == Part::CData)
            && parser.curName() == QLatin1String("status") && parser.curContent().trimmed() == QLatin1String("fail"))
            return TFailureFormat::Upload;
    }
    return TFailureFormat::None;
}

} // namespace

// Fills error and throws EFlickrError for a failure answer, or throws std::runtime_error for
// malformed XML. On a normal return error is empty.
void TFlickrXml::GenerateFromXML(const QString &xml, TFlickrError &error)
{
    error.Clear();
    const TFailureFormat failure = FailureFormat(xml);
    if (failure == TFailureFormat::Rest)
        error = ParseError(xml);
    else if (failure == TFailureFormat::Upload)
        error = ParseErrorUpload(xml);
    else {
        ParseInitialize(xml);
        // Releases the parser on every way out of this branch, including an exception from
        // Parse().
        struct TFinalize
        {
            TFlickrXml *Self;
            ~TFinalize() { Self->ParseFinalize(); }
        } finalize{this};
        // Parse() may stop before the end of the text, and a syntax error further on shows up only
        // once the scan gets there, hence the loop that reads the rest.
        Parse();
        // What was read before the break is kept, but a cut or garbled answer
        // must not pass for a complete one.
        while (XmlParser->scan()) {
        }
        // The message is built while XmlParser still exists; the finalizer destroys it as the
        // exception leaves the block.
        if (XmlParser->hasError())
            throw std::runtime_error(QStringLiteral("Flickr sent an answer that is not well-formed XML (%1)")
                                         .arg(XmlParser->errorString())
                                         .toStdString());
        return;
    }
    // Reached only for the two failure formats, with error already filled, so the caller has the
    // details both there and in the exception.
    throw EFlickrError(error.Code, error.Message);
}

TFlickrError TFlickrXml::ParseError(const QString &xml)
{
    return TFailureReader(false).Read(xml);
}

TFlickrError TFlickrXml::ParseErrorUpload(const QString &xml)
{
    return TFailureReader(true).Read(xml);
}

// Fields whose element or attribute is absent stay empty, so an answer with just a ticketid yields
// a TicketId and no PhotoId.
TFlickrUploadResult TFlickrXml::ParseUploadResult(const QString &xml)
{
    XmlPullParser parser(xml);
    TFlickrUploadResult result;
    while (parser.scan()) {
        if (parser.curName() == QStringLiteral("ticketid") && parser.curPartType() == XmlPullParser::PartType::Text)
            result.TicketId = parser.curContent();
        if (parser.curName() != QStringLiteral("photoid"))
            continue;
        // The secrets sit on the start tag and the id in the text after it, so one photoid element
        // is handled over two passes of the loop.
        if (parser.curPartType() == XmlPullParser::PartType::StartTag) {
            result.Secret = parser.curAttr(QStringLiteral("secret")).value_or(QString());
            result.OriginalSecret = parser.curAttr(QStringLiteral("originalsecret")).value_or(QString());
        } else if (parser.curPartType() == XmlPullParser::PartType::Text) {
            result.PhotoId = parser.curContent();
        }
    }
    return result;
}

QList<TFlickrTicket> TFlickrXml::ParseTickets(const QString &xml)
{
    XmlPullParser parser(xml);
    QList<TFlickrTicket> tickets;
    while (parser.scan()) {
        if (parser.curPartType() != XmlPullParser::PartType::StartTag || parser.curName() != QStringLiteral("ticket"))
            continue;
        const auto attr = [&parser](const char *name) {
            return parser.curAttr(QLatin1String(name)).value_or(QString());
        };
        TFlickrTicket ticket;
        ticket.Id = attr("id");
        ticket.PhotoId = attr("photoid");
        const QString complete = attr("complete");
        // Invalid is tested first and wins over complete. Any other value, such as complete="0",
        // leaves State at its default.
        if (attr("invalid") == QLatin1String("1"))
            ticket.State = TFlickrTicket::Invalid;
        else if (complete == QLatin1String("1"))
            ticket.State = TFlickrTicket::Complete;
        else if (complete == QLatin1String("2"))
            ticket.State = TFlickrTicket::Failed;
        tickets << ticket;
    }
    return tickets;
}

void TFlickrXml::ParseInitialize(const QString &xml)
{
    Xml = xml;
    // Replaces a parser left from an earlier run, so each run starts at the beginning of the text.
    XmlParser = std::make_unique<XmlPullParser>(Xml, true);
}

void TFlickrXml::ParseFinalize()
{
    XmlParser.reset();
}

// Moves to the next start tag, text or CDATA and passes over everything else, end tags included.
// For <title>a</title> it stops at the tag, then at "a", then returns false.
bool TFlickrXml::NextPart()
{
    using Part = XmlPullParser::PartType;
    while (XmlParser->scan()) {
        const Part type = XmlParser->curPartType();
        if (type == Part::StartTag || type == Part::Text || type == Part::CData)
            return true;
    }
    return false;
}

bool TFlickrXml::AtTag(const QString &name) const
{
    return XmlParser->curPartType() == XmlPullParser::PartType::StartTag && XmlParser->curName() == name;
}

// Tells <photo id="1"> from a bare <photo>, for answers where one name serves both purposes.
bool TFlickrXml::AtTagWithAttributes(const QString &name) const
{
    return AtTag(name) && XmlParser->curAttrCount() > 0;
}

bool TFlickrXml::AtText(const QString &elementName) const
{
    using Part = XmlPullParser::PartType;
    const Part type = XmlParser->curPartType();
    // While the parser is at text, curName() gives the element around it; CDATA counts as text
    // here.
    return (type == Part::Text || type == Part::CData) && XmlParser->curName() == elementName;
}

QString TFlickrXml::CurText() const
{
    return XmlParser->curContent();
}

// Returns true when the current part belonged to one of the two elements, so the caller can skip
// its other tests.
bool TFlickrXml::ReadTitleAndDescription(QString &title, QString &description) const
{
    const auto read = [this](const QString &elementName, QString &variable) {
        // Clearing at the start tag makes an empty element give an empty string instead of a value
        // left from before.
        if (AtTag(elementName))
            variable.clear();
        else if (AtText(elementName))
            variable = CurText();
        else
            return false;
        return true;
    };
    return read(QStringLiteral("title"), title) || read(QStringLiteral("description"), description);
}

void TFlickrXml::SetAttr(const QString &name, QString &variable) const
{
    // An absent attribute leaves the variable untouched, so a default set beforehand survives; one
    // present but empty overwrites it.
    if (const std::optional<QString> value = XmlParser->curAttr(name))
        variable = *value;
}

void TFlickrXml::SetAttr(const QString &name, int &variable) const
{
    // Here an attribute that is present but not a number stores -1, while an absent one changes
    // nothing.
    if (const std::optional<QString> value = XmlParser->curAttr(name))
        variable = TextToInt(*value);
}

int TFlickrXml::TextToInt(const QString &text)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    // "12" gives 12; an empty text, "abc" or a number too large for int, such as "3000000000",
    // gives -1, which cannot be told from a real "-1".
    return ok ? value : -1;
}
