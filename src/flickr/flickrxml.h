#pragma once

#include <QList>
#include <QString>

#include <memory>
#include <stdexcept>

class XmlPullParser;

// A string member that no answer has filled yet holds this mark; an integer
// member holds -2 (and -1 when the answer had it but it was no number).
const QString &NotLoadedMark();
constexpr int NotLoadedInt = -2;

// The failure that a Flickr answer carried.
struct TFlickrError
{
    QString Response; // the whole answer, line feeds turned into CR LF
    QString Code;
    QString Message;
    void Clear();
};

// Raised for a failure answer; the message is code "=" message.
class EFlickrError : public std::runtime_error
{
public:
    EFlickrError(const QString &code, const QString &message);
    QString Code;
    QString Message;
};

// What an upload or replace answer says: the photo's id, and for a replace
// the photo's new secrets.
struct TFlickrUploadResult
{
    QString PhotoId;
    QString Secret;
    QString OriginalSecret;
    QString TicketId; // an upload sent with async=1
};

// What flickr.photos.upload.checkTickets says of one ticket.
struct TFlickrTicket
{
    enum TState { Pending, Complete, Failed, Invalid };
    QString Id;
    TState State = Pending;
    QString PhotoId; // once complete
};

// Base of every Flickr answer object: checks an answer for the two failure
// formats and, when it is none, reads it with the object's own Parse.
class TFlickrXml
{
public:
    TFlickrXml();
    virtual ~TFlickrXml();
    Q_DISABLE_COPY(TFlickrXml)

    // Throws EFlickrError (after filling error) for a failure answer.
    void GenerateFromXML(const QString &xml, TFlickrError &error);

    static TFlickrError ParseError(const QString &xml);
    static TFlickrError ParseErrorUpload(const QString &xml);
    // The element "photoid" of an upload or replace answer, empty when none.
    static TFlickrUploadResult ParseUploadResult(const QString &xml);
    // The "ticket" elements of a checkTickets answer.
    static QList<TFlickrTicket> ParseTickets(const QString &xml);

protected:
    virtual void Parse() {}

    void ParseInitialize(const QString &xml);
    void ParseFinalize();

    // Moves to the next tag or text part of the answer; false at its end.
    bool NextPart();
    bool AtTag(const QString &name) const;
    // A tag of that name that carries attributes.
    bool AtTagWithAttributes(const QString &name) const;
    bool AtText(const QString &elementName) const;
    QString CurText() const;
    // The title and description elements of photos and photosets: a start
    // tag empties the variable (an empty element clears it), the text fills
    // it. True when the current part was one of them.
    bool ReadTitleAndDescription(QString &title, QString &description) const;

    // When the current tag has the attribute, the variable takes its value;
    // otherwise it keeps its value. A value that is no integer gives -1.
    void SetAttr(const QString &name, QString &variable) const;
    void SetAttr(const QString &name, int &variable) const;
    static int TextToInt(const QString &text);

    QString Xml;
    std::unique_ptr<XmlPullParser> XmlParser;
};
