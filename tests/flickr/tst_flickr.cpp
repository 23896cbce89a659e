/*
 * Runs a Flickr client against a simulator process, and tries its XML parser, multipart body,
 * signing and deployment settings on their own. Qt Test calls init() ahead of each test function
 * and data row, which resets the simulator, so a test may arm a fault or change photos there.
 * Networked tests take their client from Client(), which signs in when given a token and then
 * clears the simulator's log, so the log starts with the test's own requests. They compare what
 * the client returns with what the simulator logged and stored. Tests that need no answer use
 * hosts where nothing listens, or feed XML straight to the answer objects.
 */
#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include <atomic>
#include <thread>

#include "common/simaccounts.h"
#include "common/simprocess.h"
#include "common/testfiles.h"
#include "common/testmain.h"
#include "flickr/dflickr.h"
#include "flickr/flickrdeployment.h"
#include "flickr/flickrpeople.h"
#include "flickr/flickrphoto.h"
#include "flickr/flickrphotoset.h"
#include "flickr/flickrprefs.h"
#include "flickr/msmultipartformdata.h"
#include "platform/ini/inidocument.h"
#include "platform/net/httpclient.h"
#include "platform/xml/xmlpullparser.h"

namespace {

// More values of tests/data/flickr/default.json.
const QString BrunoToken = QStringLiteral("72157600000000004-d4e5f60718293a4b");
// The first set in the simulated user's list, with photo 5001 as its primary photo.
// signedParametersReachFlickrInOrder() adds photo 5006 to it, which proves something just as long
// as the test data does not list 5006 there already.
const QString TatrySet = QStringLiteral("72157594000000001");

// Hosts where nothing listens: a test that must make no call fails loudly if it does.
TFlickrHosts OfflineHosts()
{
    TFlickrHosts hosts;
    // The loop goes over pointers because the three strings are to be assigned: a braced list of
    // the strings themselves would hold const copies.
    for (QString *host : {&hosts.Rest, &hosts.Upload, &hosts.Web})
        *host = QStringLiteral("http://127.0.0.1:9");
    // The two picture hosts go into addresses that are built and compared as text: server 1, photo
    // 9 and secret s, for example, must end in /1/9_s_t.jpg.
    hosts.StaticImages = QStringLiteral("https://static.example");
    // The farm number takes the place of {farm}, so farm 1 gives a host name that starts with
    // farm1.
    hosts.BuddyIconFarm = QStringLiteral("https://farm{farm}.static.example");
    return hosts;
}

// Flattens a parse into one string that a data row can spell out: the parts are joined with a bar,
// text stands in single quotes and CDATA in square brackets. Text carries the parser's current
// name, which after an end tag is still that of the element just closed. So a document with b
// inside a and the word tail after b gives b:'tail', not a:'tail'.
QString Parts(const QString &document, bool *error = nullptr)
{
    XmlPullParser parser(document);
    QStringList parts;
    using Part = XmlPullParser::PartType;
    while (parser.scan()) {
        switch (parser.curPartType()) {
        case Part::StartTag:
            parts << u'<' + parser.curName() + u'>';
            break;
        case Part::EndTag:
            parts << QStringLiteral("</") + parser.curName() + u'>';
            break;
        case Part::Text:
            parts << parser.curName() + QStringLiteral(":'") + parser.curContent() + u'\'';
            break;
        case Part::CData:
            parts << parser.curName() + QStringLiteral(":[") + parser.curContent() + u']';
            break;
        // Parts of other kinds leave no trace in the string, so a row cannot tell whether the
        // parser reported one.
        default:
            break;
        }
    }
    // scan() returns false at the end of the document and on an error alike. hasError() tells the
    // two apart, and means something once the loop has ended.
    if (error)
        *error = parser.hasError();
    return parts.join(u'|');
}

// With a known boundary the whole body can be written down byte for byte. FixedMaker() returns
// this value on each call, so no test that uses it may put the boundary into its content: asking
// for another one would bring the same again.
const QByteArray FixedBoundary = "---------------------------030726090504032";

QString FixedMaker()
{
    return QString::fromLatin1(FixedBoundary);
}

// The body as the transfer reads it, in small reads that cross its pieces.
QByteArray Sent(HttpBody &body)
{
    QByteArray all;
    char chunk[7];
    // Starting from the front makes the result independent of earlier reads of the same body.
    body.seek(0);
    // The loop stops at 0, the end, and at a negative result, an error. A failed read therefore
    // gives a shorter array, which the caller's comparison catches.
    for (qint64 got; (got = body.read(chunk, sizeof chunk)) > 0;)
        all.append(chunk, got);
    return all;
}

// toHex() writes lower-case digits. The result is compared as text with the client's signature and
// with the simulator's md5 fields, so the letter case counts.
QByteArray Md5Hex(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex();
}

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot whose name ends in _data
// fills the table for the slot named without that ending, which then runs once per row. The
// simulator, the HTTP client and the folder are members, so they last for the whole run and their
// contents outlive a single test.
class TestFlickr : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void xmlParts_data();
    void xmlParts();
    void xmlAttributes();

    void multipartBody_data();
    void multipartBody();
    void boundaryNeverOccursInTheContent();
    void fileIsReadWhileTheBodyIsSent();

    void signatureOrder_data();
    void signatureOrder();
    void signedParametersReachFlickrInOrder();
    void permissionFailuresSendNothing_data();
    void permissionFailuresSendNothing();
    void optionalReadSignsOnlyWithPermission_data();
    void optionalReadSignsOnlyWithPermission();

    void restFailureSetsLastError();
    void uploadFailureInUploaderFormat();
    void checkToken_data();
    void checkToken();
    void loginHandshake();

    void uploadWithNonLatinText();
    void replaceSendsTheFile();
    void addressesTakeCurrentSecrets_data();
    void addressesTakeCurrentSecrets();
    void uploadAnswerWithoutPhotoId_data();
    void uploadAnswerWithoutPhotoId();

    void photoGettersLoadOnce();
    void photoFromListMakesNoCall();
    void photosetGetters();
    void personGetters();
    void prefsAskEveryTime();
    void pagingParameters();
    void setsRemaining_data();
    void setsRemaining();
    void buddyIconAddress_data();
    void buddyIconAddress();
    void tagRawAndSetThumb();

    void transportFailures_data();
    void transportFailures();
    void download_data();
    void download();
    void answersThatAreNotFlickrsAreErrors_data();
    void answersThatAreNotFlickrsAreErrors();
    void failuresInOtherSpellings_data();
    void failuresInOtherSpellings();
    void answersOverTheirCapAreRefused();
    void downloadNeverWritesThroughALink();

    void deploymentSettings_data();
    void deploymentSettings();

private:
    // An empty token gives a client that is not signed in. perms is the permission asked for when
    // the token is checked and has no effect without a token.
    std::unique_ptr<TFlickr> Client(const QString &token = {}, const QString &perms = QStringLiteral("write"));
    QString WriteFile(const QString &name, const QByteArray &data);

    // Started once in initTestCase() and shared by the tests. Log(), State() and Calls() show what
    // reached it, and ArmFault() makes it answer a chosen method wrongly.
    TSimProcess Sim;
    // Separate from the client inside each TFlickr. It does the plain downloads, and the browser's
    // part in loginHandshake(), without touching the settings of the client under test.
    HttpClient Http;
    // The folder stays for the whole run, so a file written for one row is still there for the
    // next. Tests that need a name to be free remove it first.
    QTemporaryDir Files;
};

// Qt Test calls this once before the first test. When a check here fails, the test functions are
// not run, so they may take a started simulator and a usable folder for granted.
void TestFlickr::initTestCase()
{
    // The sign-in scheme these tests describe is the frob one.
    QVERIFY(Sim.Start(QStringLiteral("default.json"), {QStringLiteral("--auth-scheme"), QStringLiteral("frob")}));
    QVERIFY(Files.isValid());
}

void TestFlickr::init()
{
    // Without a base address there is no server to send the reset to.
    if (!Sim.Base.isEmpty())
        Sim.Reset();
}

// A token goes through CheckToken(), which fills in Token, Perms and the user's names. It returns
// false when the token grants less than perms, and that gives a warning here, leaving the test's
// own checks to fail. For a token the simulator does not know it throws instead, and the exception
// passes on to the caller.
std::unique_ptr<TFlickr> TestFlickr::Client(const QString &token, const QString &perms)
{
    auto flickr = std::make_unique<TFlickr>(ApiKey, Secret, Sim.Hosts, asFrob);
    if (!token.isEmpty() && !flickr->CheckToken(token, perms))
        qWarning("token %s was not accepted", qPrintable(token));
    // The token check is itself a logged call. Clearing the log after it lets tests expect a log
    // size of 1 after their first request and find that request at index 0.
    Sim.ClearLog();
    return flickr;
}

// Replaces a file of the same name and returns the full path. The file is closed when the QFile
// goes out of scope, so the data is on hand for the code that opens the path next.
QString TestFlickr::WriteFile(const QString &name, const QByteArray &data)
{
    const QString path = Files.filePath(name);
    QFile file(path);
    // A failed QVERIFY returns without a value, which a function returning a string cannot do, so
    // a failure here ends the program instead.
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// ---- XML pull parser -------------------------------------------------------

void TestFlickr::xmlParts_data()
{
    // parts is the string Parts() makes of document, and broken is what hasError() must say at the
    // end. A broken document may still have parts: those met before the error.
    QTest::addColumn<QString>("document");
    QTest::addColumn<QString>("parts");
    QTest::addColumn<bool>("broken");

    // A run of blanks, tabs and line ends becomes one blank, and the ends are trimmed.
    QTest::newRow("normalised text") << QStringLiteral("<a>  x \t\r\n  y  </a>") << QStringLiteral("<a>|a:'x y'|</a>")
                                     << false;
    // XML counts just space, tab, CR and LF as white space. U+00A0 has to survive at both ends,
    // which rules out QString::simplified() for this job, as that takes it for a space.
    QTest::newRow("no-break space is text") << QStringLiteral("<a>\u00a0x\u00a0</a>")
                                            << QStringLiteral("<a>|a:'\u00a0x\u00a0'|</a>") << false;
    // Text made of white space alone yields no part, and an empty element yields the same start
    // and end pair as one written with two tags.
    QTest::newRow("blank text and empty element") << QStringLiteral("<a>\n <b/>\t<c></c> </a>")
                                                  << QStringLiteral("<a>|<b>|</b>|<c>|</c>|</a>") << false;
    QTest::newRow("text after an end tag") << QStringLiteral("<a><b>x</b> tail </a>")
                                           << QStringLiteral("<a>|<b>|b:'x'|</b>|b:'tail'|</a>") << false;
    // Named, decimal and hexadecimal references are all replaced: 233 is U+00E9 and hexadecimal
    // 416 is U+0416. The text still comes as one part, not split at the references.
    QTest::newRow("references resolved")
        << QStringLiteral("<t>Ridge &amp; clouds &quot;Rysy&quot; &#233;&#x416;</t>")
        << QStringLiteral("<t>|t:'Ridge & clouds \"Rysy\" \u00e9\u0416'|</t>") << false;
    QTest::newRow("declaration and non-Latin text")
        << QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><t>Токио 東京</t>")
        << QStringLiteral("<t>|t:'Токио 東京'|</t>") << false;
    // CDATA keeps its blanks and is not searched for tags, so the b in it opens no element.
    QTest::newRow("CDATA") << QStringLiteral("<a><![CDATA[ <b> ]]></a>") << QStringLiteral("<a>|a:[ <b> ]|</a>")
                           << false;
    // What was complete before the break is delivered. The last text is not, since the document
    // ends before a tag closes it.
    QTest::newRow("truncated") << QStringLiteral("<a><b>hello</b><c>trunc")
                               << QStringLiteral("<a>|<b>|b:'hello'|</b>|<c>") << true;
    // The scan stops at the tag that does not fit, so neither b nor a gets an end part.
    QTest::newRow("mismatched end tag") << QStringLiteral("<a><b>x</c></a>") << QStringLiteral("<a>|<b>|b:'x'")
                                        << true;
    QTest::newRow("not XML at all") << QStringLiteral("Service Unavailable") << QString() << true;
    QTest::newRow("empty") << QString() << QString() << true;
}

void TestFlickr::xmlParts()
{
    QFETCH(QString, document);
    QFETCH(QString, parts);
    QFETCH(bool, broken);
    bool error = false;
    QCOMPARE(Parts(document, &error), parts);
    QCOMPARE(error, broken);
}

// Inside an attribute, character references for a line feed (10) and a tab (9) come out as blanks,
// so the value starts with "1 2 3". The optional keeps two cases apart for callers: an attribute
// that is present but empty gives an empty string, a missing one gives nullopt.
void TestFlickr::xmlAttributes()
{
    XmlPullParser parser(QStringLiteral("<a x=\"1&#10;2&#9;3 &amp; &lt;&#x416;\" empty=\"\"/>"));
    QVERIFY(parser.scan());
    QCOMPARE(parser.curAttr(QStringLiteral("x")), std::optional<QString>(QStringLiteral("1 2 3 & <\u0416")));
    QCOMPARE(parser.curAttr(QStringLiteral("empty")), std::optional<QString>(QString()));
    QCOMPARE(parser.curAttr(QStringLiteral("missing")), std::nullopt);
}

// ---- multipart body --------------------------------------------------------

void TestFlickr::multipartBody_data()
{
    QTest::addColumn<QStringList>("fields"); // name, value, name, value …
    QTest::addColumn<QString>("fileName");   // empty: no file part
    QTest::addColumn<QByteArray>("expected");

    const QByteArray b = FixedBoundary;
    // Field values go out raw, with quotes, percent signs and a lone line feed kept as they are.
    // The first field's delimiter starts the body without a line break, while the later ones have
    // CRLF in front. An empty value still gets its own part, and the empty content type passed for
    // the file leaves a Content-Type header with no value.
    QTest::newRow("fields and a file")
        << QStringList{QStringLiteral("title"), QStringLiteral("100% \"sure\"\r\nline 2"), QStringLiteral("tags"),
                       QStringLiteral("a\nb"), QStringLiteral("hidden"), QString()}
        << QStringLiteral("pic.jpg")
        << QByteArray("--" + b + "\r\nContent-Disposition: form-data; name=\"title\"\r\n\r\n100% \"sure\"\r\nline 2"
                      "\r\n--" + b + "\r\nContent-Disposition: form-data; name=\"tags\"\r\n\r\na\nb"
                      "\r\n--" + b + "\r\nContent-Disposition: form-data; name=\"hidden\"\r\n\r\n"
                      "\r\n--" + b + "\r\nContent-Disposition: form-data; name=\"photo\"; filename=\"pic.jpg\"\r\n"
                      "Content-Type: \r\n\r\nDATA"
                      "\r\n--" + b + "--\r\n");
    // With no field ahead of it, the file part's delimiter does have CRLF in front. In the file
    // name a double quote becomes %22, since it would end the quoted name, and non-ASCII letters
    // stay as UTF-8.
    QTest::newRow("only a file part")
        << QStringList{} << QStringLiteral("Zdjęcie \"best\".jpg")
        << QByteArray("\r\n--" + b + "\r\nContent-Disposition: form-data; name=\"photo\"; filename=\""
                      + QStringLiteral("Zdjęcie %22best%22.jpg").toUtf8() + "\"\r\nContent-Type: \r\n\r\nDATA"
                      "\r\n--" + b + "--\r\n");
    // A body without parts still gets its closing delimiter, again with CRLF in front.
    QTest::newRow("empty body") << QStringList{} << QString() << QByteArray("\r\n--" + b + "--\r\n");
    // Sizes count bytes, not characters: the five Cyrillic letters take ten bytes in UTF-8.
    QTest::newRow("non-Latin value") << QStringList{QStringLiteral("title"), QStringLiteral("Токио")} << QString()
                                     << QByteArray("--" + b + "\r\nContent-Disposition: form-data; name=\"title\""
                                                   "\r\n\r\n" + QStringLiteral("Токио").toUtf8() + "\r\n--" + b
                                                   + "--\r\n");
}

void TestFlickr::multipartBody()
{
    QFETCH(QStringList, fields);
    QFETCH(QString, fileName);
    QFETCH(QByteArray, expected);

    TMsMultiPartFormDataStream body(&FixedMaker);
    QCOMPARE(body.Boundary().toUtf8(), FixedBoundary);
    QCOMPARE(body.RequestContentType(), QStringLiteral("multipart/form-data; boundary=") + body.Boundary());
    // The list holds names and values in turn, so the step is 2, and the bound makes sure that a
    // name has its value behind it.
    for (qsizetype i = 0; i + 1 < fields.size(); i += 2)
        body.AddFormField(fields[i], fields[i + 1]);
    QByteArray data("DATA");
    // The body reads the file while it is being sent and QBuffer works on data itself, so both
    // have to live until Sent() is done.
    QBuffer file(&data);
    file.open(QIODevice::ReadOnly);
    file.read(2); // the whole stream is written, wherever it stands
    if (!fileName.isEmpty())
        body.AddFile(QStringLiteral("photo"), fileName, QString(), file);
    // The boundary may still change up to this call, as boundaryNeverOccursInTheContent() shows.
    // It comes after the last part and before the size or the bytes are looked at.
    body.PrepareStreamForDispatch();
    // The size is known before the first byte is read, and must agree with what Sent() then
    // collects.
    QCOMPARE(body.Data().size(), expected.size());
    QCOMPARE(Sent(body.Data()), expected);
}

void TestFlickr::boundaryNeverOccursInTheContent()
{
    // A value that contains the boundary would end its part early: the body
    // moves to a boundary that occurs in no part.
    QStringList boundaries{QString(27, u'-') + QStringLiteral("first"), QString(27, u'-') + QStringLiteral("again"),
                           QString(27, u'-') + QStringLiteral("fresh")};
    // The maker hands out the three in turn. The description holds both "first" and "again", so
    // these are passed over and "fresh" stays. takeFirst() needs a list that is not empty, so a
    // fourth request would break the test.
    TMsMultiPartFormDataStream body([&boundaries] { return boundaries.takeFirst(); });
    const QString first = body.Boundary();
    body.AddFormField(QStringLiteral("title"), QStringLiteral("plain"));
    body.AddFormField(QStringLiteral("description"), QStringLiteral("see --") + first + QStringLiteral(" and ")
                                                         + QString(27, u'-') + QStringLiteral("again"));
    body.PrepareStreamForDispatch();
    QCOMPARE(body.Boundary(), QString(27, u'-') + QStringLiteral("fresh"));
    // The content type has to follow the change, or the receiver would look for a delimiter that
    // the body no longer uses. For the request it is read after PrepareStreamForDispatch().
    QCOMPARE(body.RequestContentType(), QStringLiteral("multipart/form-data; boundary=") + body.Boundary());
    const QByteArray b = body.Boundary().toUtf8();
    // The title was added while the first boundary was in force, yet its delimiter is the new one:
    // a change reaches the parts already added.
    QCOMPARE(Sent(body.Data()), QByteArray("--" + b + "\r\nContent-Disposition: form-data; name=\"title\"\r\n\r\nplain"
                                           "\r\n--" + b + "\r\nContent-Disposition: form-data; name=\"description\"\r\n\r\n"
                                           "see --" + first.toUtf8() + " and " + QByteArray(27, '-') + "again"
                                           "\r\n--" + b + "--\r\n"));

    // Left to itself, each body draws a boundary no one can guess.
    const TMsMultiPartFormDataStream one, two;
    QVERIFY(one.Boundary() != two.Boundary());
    QVERIFY(one.Boundary().startsWith(QString(27, u'-')));
}

void TestFlickr::fileIsReadWhileTheBodyIsSent()
{
    // The boundary stands across the first megabyte's end, where the file is
    // looked through in chunks: it must be found all the same.
    const QByteArray first = QByteArray(27, '-') + "first";
    QByteArray content(3 << 20, 'x');
    // The mark is 32 bytes long, 27 dashes and 5 letters, and starts 10 bytes before the 1 MiB
    // point. So 10 bytes lie in front of that point and 22 behind it. It replaces as many bytes as
    // it has, which keeps the content at 3 MiB.
    content.replace((1 << 20) - 10, first.size(), first);
    const QString path = WriteFile(QStringLiteral("big.jpg"), content);
    QStringList boundaries{QString::fromLatin1(first), QString(27, u'-') + QStringLiteral("fresh")};
    TMsMultiPartFormDataStream body([&boundaries] { return boundaries.takeFirst(); });
    body.AddFormField(QStringLiteral("title"), QStringLiteral("t"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    body.AddFile(QStringLiteral("photo"), QStringLiteral("big.jpg"), QString(), file);
    // The file's content has been searched by the time this returns, so the boundary read on the
    // next line is the one the body is sent with.
    body.PrepareStreamForDispatch();
    const QByteArray b = body.Boundary().toUtf8();
    QCOMPARE(b, QByteArray(27, '-') + "fresh");

    // Written after the part was added, and still sent: nothing was copied.
    QFile writer(path);
    // Opening for writing alone would empty the file first; ReadWrite keeps the rest of it.
    QVERIFY(writer.open(QIODevice::ReadWrite));
    // Four bytes at offset 5 are overwritten, which leaves the length as it was when the part was
    // added. The expected content gets the same change below.
    writer.seek(5);
    writer.write("LATE");
    // Closing flushes the writer's buffer. Before that the body could still read the old bytes.
    writer.close();
    content.replace(5, 4, "LATE");
    const QByteArray head = "--" + b + "\r\nContent-Disposition: form-data; name=\"title\"\r\n\r\nt\r\n--" + b
                            + "\r\nContent-Disposition: form-data; name=\"photo\"; filename=\"big.jpg\"\r\n"
                              "Content-Type: \r\n\r\n";
    QCOMPARE(Sent(body.Data()), head + content + "\r\n--" + b + "--\r\n");

    // A file cut short while it is sent fails the body instead of ending it early.
    QVERIFY(QFile::resize(path, 1000));
    QByteArray buffer(1 << 16, Qt::Uninitialized);
    body.Data().seek(0);
    qint64 got = 0;
    while ((got = body.Data().read(buffer.data(), buffer.size())) > 0) {
    }
    // The file part was added with 3 MiB and now has 1000 bytes. A result of 0 would look like a
    // regular end, so read() has to return -1, and the error text has to name the file.
    QCOMPARE(got, -1);
    QVERIFY2(body.Data().errorString().contains(path), qPrintable(body.Data().errorString()));
}

// ---- signing and permissions ----------------------------------------------

void TestFlickr::signatureOrder_data()
{
    QTest::addColumn<QStringList>("params"); // name, value, … in the caller's order
    QTest::addColumn<QString>("signedText");

    // The two names part at their sixth character, an underscore (hex 5F) against s (hex 73), so
    // photo_id goes first although the caller gave it last.
    QTest::newRow("underscore before letters")
        << QStringList{QStringLiteral("photoset_id"), QStringLiteral("7"), QStringLiteral("photo_id"),
                       QStringLiteral("12")}
        << QStringLiteral("photo_id12photoset_id7");
    // The same rule at the fourth character: the underscore of tag_mode sorts before the s of
    // tags.
    QTest::newRow("prefix name first")
        << QStringList{QStringLiteral("tags"), QStringLiteral("x"), QStringLiteral("tag_mode"), QStringLiteral("any")}
        << QStringLiteral("tag_modeanytagsx");
    // By plain character codes Page would lead, as P is hex 50 and a is hex 61. Compared without
    // case, the order is api_key, Page, per_page. The folding must be to lower case: the
    // underscore sorts after the upper-case letters, which would turn the two rows above around.
    QTest::newRow("letter case ignored")
        << QStringList{QStringLiteral("per_page"), QStringLiteral("20"), QStringLiteral("Page"), QStringLiteral("2"),
                       QStringLiteral("api_key"), QStringLiteral("k")}
        << QStringLiteral("api_keykPage2per_page20");
    QTest::newRow("UTF-8 values") << QStringList{QStringLiteral("title"), QStringLiteral("東京")}
                                  << QStringLiteral("title東京");
}

// Works the signature out a second time: MD5 over the shared secret followed directly by the name
// and value of each pair in sorted order, with nothing between them. Only the text to be signed
// comes from the row, so a wrong order in Signature() gives a different digest.
void TestFlickr::signatureOrder()
{
    QFETCH(QStringList, params);
    QFETCH(QString, signedText);
    TFlickrParamArray array;
    for (qsizetype i = 0; i + 1 < params.size(); i += 2)
        array.append({params[i], params[i + 1]});
    TFlickr flickr(ApiKey, Secret, OfflineHosts(), asFrob);
    const QByteArray expected = Md5Hex((Secret + signedText).toUtf8());
    QCOMPARE(flickr.Signature(array).toLatin1(), expected);
    // The digest of no input contains the bytes 00, 04 and 09, so it would come out too short if
    // MD5Print() dropped leading zeros.
    QCOMPARE(MD5Print(MD5String(QString())), QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"));
}

void TestFlickr::signedParametersReachFlickrInOrder()
{
    // The simulator checks the signature the way Flickr does (pairs ordered
    // by name), so a wrong order shows up as error 96.
    auto flickr = Client(WriteToken);
    QVERIFY(flickr->PhotosetsAddPhoto(TatrySet, QStringLiteral("5006")));
    const QJsonArray log = Sim.Log();
    QCOMPARE(log.size(), 1);
    QCOMPARE(log[0][QStringLiteral("signed")].toBool(), true);
    QCOMPARE(log[0][QStringLiteral("result")].toString(), QStringLiteral("ok"));
    QCOMPARE(log[0][QStringLiteral("params")][QStringLiteral("auth_token")].toString(), WriteToken);
    const QJsonArray sets = Sim.State()[QStringLiteral("sets")].toArray();
    // The log shows what was sent; this shows what came of it. The set is looked up by id and must
    // now hold the photo.
    bool added = false;
    for (const QJsonValue &set : sets)
        added |= set[QStringLiteral("id")] == TatrySet
                 && set[QStringLiteral("photos")].toArray().contains(QStringLiteral("5006"));
    QVERIFY(added);
}

void TestFlickr::permissionFailuresSendNothing_data()
{
    QTest::addColumn<QString>("perms");
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("message");

    // The message names the permission that is missing. A call at level alWrite asks for delete
    // and one at alDelete for write, so a level has to be picked by what DoRequest() demands for
    // it, not by its name.
    QTest::newRow("write level needs delete") << QStringLiteral("write") << int(alWrite)
                                              << QStringLiteral("Not enough permissions to run m (delete required)");
    QTest::newRow("delete level needs write") << QStringLiteral("read") << int(alDelete)
                                              << QStringLiteral("Not enough permissions to run m (write required)");
    // With no permission at all, even the read level is refused.
    QTest::newRow("read level needs any") << QString() << int(alRead)
                                          << QStringLiteral("Not enough permissions to run m (read required)");
}

void TestFlickr::permissionFailuresSendNothing()
{
    QFETCH(QString, perms);
    QFETCH(int, level);
    QFETCH(QString, message);
    auto flickr = Client();
    // The client has no token. Setting Perms by hand shows that the decision rests on that field
    // alone.
    flickr->Perms = perms;
    // Handlers are tried in order, so EFlickrError stands ahead of std::runtime_error. The lower
    // one then receives just the failure the client raises by itself, without having asked Flickr.
    try {
        flickr->DoRequest(QStringLiteral("m"), {}, TFlickrAuthLevel(level));
        QFAIL("no exception");
    } catch (const EFlickrError &) {
        QFAIL("a permission failure is no Flickr answer");
    } catch (const std::runtime_error &e) {
        QCOMPARE(QString::fromUtf8(e.what()), message);
    }
    QCOMPARE(Sim.Log().size(), 0);
}

void TestFlickr::optionalReadSignsOnlyWithPermission_data()
{
    QTest::addColumn<QString>("token");
    QTest::addColumn<bool>("isSigned");
    QTest::newRow("no permission") << QString() << false;
    QTest::newRow("read held") << ReadToken << true;
}

// Reading a title takes one call in both rows and works in both. With the read permission the call
// carries auth_token and api_sig, without it neither of them.
void TestFlickr::optionalReadSignsOnlyWithPermission()
{
    QFETCH(QString, token);
    QFETCH(bool, isSigned);
    auto flickr = Client(token, QStringLiteral("read"));
    TFlickrPhoto photo(flickr.get(), QStringLiteral("5001"));
    QCOMPARE(photo.GetTitle(), QStringLiteral("Morskie Oko at dawn"));
    const QJsonArray log = Sim.Log();
    QCOMPARE(log.size(), 1);
    const QJsonObject entry = log[0].toObject();
    QCOMPARE(entry[QStringLiteral("signed")].toBool(), isSigned);
    // A parameter that is missing from the log reads as an empty string, which is just what the
    // row without a token expects.
    QCOMPARE(entry[QStringLiteral("params")][QStringLiteral("auth_token")].toString(), token);
    QCOMPARE(entry[QStringLiteral("query")].toObject().contains(QStringLiteral("api_sig")), isSigned);
    QVERIFY(entry[QStringLiteral("user_agent")].toString().startsWith(QStringLiteral("OmbrellePro/")));
}

// ---- failure answers and the auth handshake --------------------------------

void TestFlickr::restFailureSetsLastError()
{
    auto flickr = Client();
    // The key and the token are right, but a signature made with another secret does not match the
    // one the simulator works out, hence error 96.
    flickr->SharedSecret = QStringLiteral("0000000000000000");
    try {
        flickr->CheckToken(WriteToken, QStringLiteral("write"));
        QFAIL("no exception");
    } catch (const EFlickrError &e) {
        // The exception's text is the code, an equals sign and the message; LastError holds the
        // two apart.
        QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("96=Invalid signature"));
    }
    QCOMPARE(flickr->LastError.Code, QStringLiteral("96"));
    QCOMPARE(flickr->LastError.Message, QStringLiteral("Invalid signature"));
    QVERIFY(flickr->LastError.Response.contains(QStringLiteral("<rsp stat=\"fail\">\r\n")));
    // Line ends in the recorded answer are CRLF. The pattern finds a line feed that follows some
    // other character, so a single bare one fails the test.
    QVERIFY(!flickr->LastError.Response.contains(QRegularExpression(QStringLiteral("[^\r]\n"))));
    QVERIFY(flickr->Token.isEmpty());

    // The client stays usable, and the next answer check clears the record.
    flickr->SharedSecret = Secret;
    QVERIFY(flickr->CheckToken(WriteToken, QStringLiteral("write")));
    QVERIFY(flickr->LastError.Code.isEmpty() && flickr->LastError.Response.isEmpty());
}

void TestFlickr::uploadFailureInUploaderFormat()
{
    // In this form a failure is told by a status element and not by an attribute of rsp. It has to
    // end in the same exception and the same LastError fields.
    Sim.Control("POST", QStringLiteral("/__sim/settings"),
            QJsonDocument(QJsonObject{{QStringLiteral("upload_format"), QStringLiteral("uploader")}}));
    auto flickr = Client(WriteToken);
    // The client must send an empty file like any other: the failure expected here is Flickr's own
    // answer, code 4, and not a local check.
    const QString empty = WriteFile(QStringLiteral("empty.jpg"), QByteArray());
    try {
        flickr->Upload(empty, QStringLiteral("t"), {}, {}, QStringLiteral("1"), QStringLiteral("0"),
                       QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("1"));
        QFAIL("no exception");
    } catch (const EFlickrError &e) {
        QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("4=Filesize was zero"));
    }
    QCOMPARE(flickr->LastError.Code, QStringLiteral("4"));
    QCOMPARE(flickr->LastError.Message, QStringLiteral("Filesize was zero"));
    QVERIFY(flickr->LastError.Response.contains(QStringLiteral("<status>fail</status>")));
    Sim.Control("POST", QStringLiteral("/__sim/settings"),
            QJsonDocument(QJsonObject{{QStringLiteral("upload_format"), QStringLiteral("rsp")}}));
}

void TestFlickr::checkToken_data()
{
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("wanted");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("permsAfter");
    QTest::addColumn<int>("calls");
    QTest::addColumn<QString>("failureCode"); // empty: no exception

    // An empty token is turned down without a call. Perms then holds the wanted permission, while
    // the other refusals leave it empty, so Perms alone does not tell whether a client is signed
    // in.
    QTest::newRow("empty token") << QString() << QStringLiteral("write") << false << QStringLiteral("write") << 0
                                 << QString();
    // A token that grants too little is no Flickr failure: one call, a result of false and no
    // exception.
    QTest::newRow("read token, write wanted") << ReadToken << QStringLiteral("write") << false << QString() << 1
                                              << QString();
    QTest::newRow("write token, delete wanted") << WriteToken << QStringLiteral("delete") << false << QString() << 1
                                                << QString();
    QTest::newRow("write token, write wanted") << WriteToken << QStringLiteral("write") << true
                                               << QStringLiteral("write") << 1 << QString();
    // Perms takes what the token grants, not what was asked for: delete here, though write was
    // wanted.
    QTest::newRow("delete token, write wanted") << DeleteToken << QStringLiteral("write") << true
                                                << QStringLiteral("delete") << 1 << QString();
    QTest::newRow("unknown token") << QStringLiteral("72157600000000099-0000") << QStringLiteral("write") << false
                                   << QString() << 1 << QStringLiteral("98");
    // Without a wanted permission the call goes unsigned, which Flickr refuses for a token.
    QTest::newRow("no permission wanted") << ReadToken << QString() << false << QString() << 1
                                          << QStringLiteral("97");
}

// The client starts with leftovers of an earlier sign-in, so each outcome shows what it clears. A
// valid token replaces the user's data and leaves Frob alone. A refusal without an exception
// clears the user, Frob and LoginURL. When Flickr reports a failure, the token, the permission and
// the user id must be gone.
void TestFlickr::checkToken()
{
    QFETCH(QString, token);
    QFETCH(QString, wanted);
    QFETCH(bool, valid);
    QFETCH(QString, permsAfter);
    QFETCH(int, calls);
    QFETCH(QString, failureCode);
    auto flickr = Client();
    flickr->Frob = QStringLiteral("old-frob");
    flickr->LoginURL = QStringLiteral("old-url");
    flickr->UserNSID = QStringLiteral("someone");

    if (failureCode.isEmpty()) {
        QCOMPARE(flickr->CheckToken(token, wanted), valid);
    } else {
        // LastError is filled before the exception leaves the client, so the code can still be
        // read once the macro has caught it.
        QVERIFY_THROWS_EXCEPTION(EFlickrError, flickr->CheckToken(token, wanted));
        QCOMPARE(flickr->LastError.Code, failureCode);
    }
    QCOMPARE(flickr->Perms, permsAfter);
    QCOMPARE(Sim.Calls(QStringLiteral("flickr.auth.checkToken")), calls);
    if (valid) {
        QCOMPARE(flickr->Token, token);
        QCOMPARE(flickr->UserNSID, AnnaNSID);
        QCOMPARE(flickr->UserName, QStringLiteral("anna.kowalska"));
        QCOMPARE(flickr->FullName, QStringLiteral("Anna Kowalska"));
        QCOMPARE(flickr->Frob, QStringLiteral("old-frob"));
    } else {
        QVERIFY(flickr->Token.isEmpty());
        QVERIFY(flickr->UserNSID.isEmpty());
    }
    if (!valid && failureCode.isEmpty()) {
        QVERIFY(flickr->Frob.isEmpty());
        QVERIFY(flickr->LoginURL.isEmpty());
    }
}

// Walks through the whole sign-in: make the address, open the page, approve, fetch the token. The
// frob ties the steps together: GenerateLoginURL() stores it in the client, the approval names it
// and GenerateToken() sends it. The steps therefore have to run in this order on the same client.
void TestFlickr::loginHandshake()
{
    auto flickr = Client();
    const QString url = flickr->GenerateLoginURL(QStringLiteral("write"));
    QCOMPARE(url, flickr->LoginURL);
    QVERIFY(!flickr->Frob.isEmpty());
    // The signature takes the parameters sorted by name, api_key, frob, perms, although the
    // address lists perms before frob.
    const QString pageSignature = QString::fromLatin1(
        Md5Hex((Secret + QStringLiteral("api_key") + ApiKey + QStringLiteral("frob") + flickr->Frob
                + QStringLiteral("perms") + QStringLiteral("write"))
                   .toUtf8()));
    QCOMPARE(url, Sim.Base + QStringLiteral("/services/auth/?api_key=") + ApiKey + QStringLiteral("&perms=write&frob=")
                      + flickr->Frob + QStringLiteral("&api_sig=") + pageSignature);
    // The page the browser would show accepts the address (key and signature).
    QTemporaryDir pages;
    // get() throws on an error status, as the missing picture in download() shows, so a refused
    // address ends the test here without a further check.
    Http.get(url, pages.filePath(QStringLiteral("auth.html")));

    // Not approved yet: the token call fails and leaves nothing behind.
    QVERIFY_THROWS_EXCEPTION(EFlickrError, flickr->GenerateToken());
    QCOMPARE(flickr->LastError.Code, QStringLiteral("108"));
    QVERIFY(flickr->Token.isEmpty() && flickr->Perms.isEmpty());

    // Stands in for the user's click on the page. The user field chooses the account that
    // approves, and the names checked below are that account's.
    QUrlQuery approval;
    approval.addQueryItem(QStringLiteral("frob"), flickr->Frob);
    approval.addQueryItem(QStringLiteral("perms"), QStringLiteral("write"));
    approval.addQueryItem(QStringLiteral("user"), QStringLiteral("bruno_m"));
    Http.post(Sim.Base + QStringLiteral("/services/auth/"), approval.toString(QUrl::FullyEncoded).toUtf8(),
              QStringLiteral("application/x-www-form-urlencoded"));

    // The same call as the one that failed above, with the same frob; the approval in between
    // makes the difference.
    const QString token = flickr->GenerateToken();
    QVERIFY(!token.isEmpty());
    QCOMPARE(flickr->Token, token);
    QCOMPARE(flickr->Perms, QStringLiteral("write"));
    QCOMPARE(flickr->UserNSID, BrunoNSID);
    QCOMPARE(flickr->UserName, QStringLiteral("bruno_m"));
    QCOMPARE(flickr->FullName, QStringLiteral("Bruno Martins"));
    const QJsonArray log = Sim.Log();
    // Log() also holds the failed attempt and the calls before it, so the successful getToken call
    // is the last entry.
    const QJsonObject getToken = log[log.size() - 1].toObject();
    QCOMPARE(getToken[QStringLiteral("method")].toString(), QStringLiteral("flickr.auth.getToken"));
    QCOMPARE(getToken[QStringLiteral("query")][QStringLiteral("frob")].toString(), flickr->Frob);
    QVERIFY(flickr->CheckToken(token, QStringLiteral("write")));
}

// ---- upload and replace ----------------------------------------------------

void TestFlickr::uploadWithNonLatinText()
{
    auto flickr = Client(WriteToken);
    const QByteArray jpeg = SmallJpeg(Qt::darkCyan);
    const QString path = WriteFile(QStringLiteral("Zdjęcie 1.jpg"), jpeg);
    const QString title = QStringLiteral("東京タワー — Токио «ночью»");
    const QString description = QStringLiteral("Zażółć gęślą jaźń\n100% \"real\"");

    // Progress reports arrive on the thread that makes the call.
    std::atomic_bool otherThread = false;
    qint64 lastWritten = 0;
    bool increasing = true;
    std::thread::id caller;
    // The callback also reports modes other than Writing, whose counts are left out. Each written
    // count must be larger than the one before it, starting above 0.
    flickr->OnWork = [&](HttpClient *sender, TFlickr::TWorkMode mode, qint64 count) {
        otherThread = otherThread || std::this_thread::get_id() != caller || sender != &flickr->Http();
        if (mode == TFlickr::TWorkMode::Writing) {
            increasing = increasing && count > lastWritten;
            lastWritten = count;
        }
    };
    std::unique_ptr<TFlickrPhoto> photo;
    QString failure;
    // The call is made on a thread of its own so that the caller is not the main thread. A report
    // delivered on any other thread would then show up in otherThread.
    std::thread worker([&] {
        caller = std::this_thread::get_id();
        // An exception that leaves a std::thread's function ends the program. Its text is carried
        // out in failure instead and looked at after join(), which also makes the plain variables
        // written by the worker readable here.
        try {
            photo = flickr->Upload(path, title, description, QStringLiteral("tokyo \"night view\""),
                                   QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("0"),
                                   QStringLiteral("2"), QStringLiteral("1"), QStringLiteral("2"));
        } catch (const std::exception &e) {
            failure = QString::fromUtf8(e.what());
        }
    });
    worker.join();
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QVERIFY(photo && !photo->Id().isEmpty());
    QVERIFY(!otherThread);
    QVERIFY(increasing);
    // The count covers the whole body, with delimiters, headers and text fields, so it ends above
    // the size of the picture alone.
    QVERIFY(lastWritten > jpeg.size());

    const QJsonObject entry = Sim.Log()[0].toObject();
    QCOMPARE(entry[QStringLiteral("kind")].toString(), QStringLiteral("upload"));
    QCOMPARE(entry[QStringLiteral("result")].toString(), QStringLiteral("ok"));
    const QJsonObject file = entry[QStringLiteral("files")][0].toObject();
    QCOMPARE(file[QStringLiteral("name")].toString(), QStringLiteral("photo"));
    QCOMPARE(file[QStringLiteral("filename")].toString(), QStringLiteral("Zdjęcie 1.jpg"));
    QCOMPARE(file[QStringLiteral("md5")].toString().toLatin1(), Md5Hex(jpeg));

    const QJsonObject stored = Sim.StatePhoto(photo->Id());
    QCOMPARE(stored[QStringLiteral("title")].toString(), title);
    QCOMPARE(stored[QStringLiteral("description")].toString(), description);
    // The tags go up as one string in which quotes hold a tag of several words together: it makes
    // two tags, not three.
    QCOMPARE(stored[QStringLiteral("tags")].toArray(),
             QJsonArray({QStringLiteral("tokyo"), QStringLiteral("night view")}));
    QCOMPARE(stored[QStringLiteral("isfriend")].toBool(), true);
    QCOMPARE(stored[QStringLiteral("safety_level")].toInt(), 2);

    // And back: the answers are decoded from UTF-8.
    TFlickrPhoto reread(flickr.get(), photo->Id());
    QCOMPARE(reread.GetTitle(), title);
    // The simulator stored the line feed, as checked above. It comes back as a blank because the
    // XML parser folds white space in text.
    QCOMPARE(reread.GetDescription(), QStringLiteral("Zażółć gęślą jaźń 100% \"real\""));
    // After MetaSet() the object in hand has to show the new title too, not the one it loaded
    // before.
    QVERIFY(reread.MetaSet(QStringLiteral("Ακρόπολη"), QString()));
    QCOMPARE(reread.GetTitle(), QStringLiteral("Ακρόπολη"));
    QCOMPARE(Sim.StatePhoto(photo->Id())[QStringLiteral("title")].toString(), QStringLiteral("Ακρόπολη"));
}

void TestFlickr::replaceSendsTheFile()
{
    auto flickr = Client(WriteToken);
    const QByteArray jpeg = SmallJpeg(Qt::darkRed);
    // Replace() keeps the photo's id and gives its picture new secrets, so addresses built from
    // the old ones no longer fit.
    const std::unique_ptr<TFlickrPhoto> photo =
        flickr->Replace(WriteFile(QStringLiteral("watermarked.jpg"), jpeg), QStringLiteral("5003"));
    QCOMPARE(photo->Id(), QStringLiteral("5003"));
    const QJsonObject entry = Sim.Log()[0].toObject();
    QCOMPARE(entry[QStringLiteral("kind")].toString(), QStringLiteral("replace"));
    QCOMPARE(entry[QStringLiteral("params")][QStringLiteral("photo_id")].toString(), QStringLiteral("5003"));
    const QJsonObject stored = Sim.StatePhoto(QStringLiteral("5003"));
    QCOMPARE(stored[QStringLiteral("uploaded_md5")].toString().toLatin1(), Md5Hex(jpeg));
    // The answer's new secrets are the photo's, without asking Flickr again.
    QVERIFY(stored[QStringLiteral("secret")].toString() != QStringLiteral("0f3ab8c9d4"));
    QCOMPARE(photo->GetSecret(), stored[QStringLiteral("secret")].toString());
    QCOMPARE(photo->GetOriginalSecret(), stored[QStringLiteral("originalsecret")].toString());
    QCOMPARE(Sim.Calls(QStringLiteral("flickr.photos.getInfo")), 0);

    // A local file that cannot be opened comes out as a std::runtime_error.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                             flickr->Replace(Files.filePath(QStringLiteral("missing.jpg")), QStringLiteral("5003")));
}

void TestFlickr::addressesTakeCurrentSecrets_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("cached");
    QTest::addColumn<QString>("expected");

    const QString both = QStringLiteral("<rsp stat=\"ok\"><photoid secret=\"aaaa11\" originalsecret=\"bbbb22\">5003"
                                        "</photoid></rsp>");
    // The host is not the simulator's, yet these addresses are rewritten: what counts is the last
    // part of the path, made of the photo id, the secret and an optional size letter.
    const QString host = QStringLiteral("https://live.example/3035/");
    QTest::newRow("thumbnail") << both << host + "5003_0f3ab8c9d4_t.jpg" << host + "5003_aaaa11_t.jpg";
    QTest::newRow("medium, no size letter") << both << host + "5003_0f3ab8c9d4.jpg" << host + "5003_aaaa11.jpg";
    // The letter o stands for the original, which has its own secret, so bbbb22 goes in here and
    // not aaaa11.
    QTest::newRow("original") << both << host + "5003_77e2c5d1a0_o.png" << host + "5003_bbbb22_o.png";
    // The id 50031 begins with 5003. The id has to match as a whole, up to the underscore, or
    // another photo's address would be changed.
    QTest::newRow("another photo") << both << host + "50031_0f3ab8c9d4_t.jpg" << host + "50031_0f3ab8c9d4_t.jpg";
    QTest::newRow("not a picture address") << both << QStringLiteral("https://www.example/photos/5003/")
                                           << QStringLiteral("https://www.example/photos/5003/");
    // With no secrets in the answer there is nothing to put in. The address stays as it is, and no
    // getInfo call is made to find them out.
    QTest::newRow("answer without secrets")
        << QStringLiteral("<rsp stat=\"ok\"><photoid>5003</photoid></rsp>") << host + "5003_0f3ab8c9d4_t.jpg"
        << host + "5003_0f3ab8c9d4_t.jpg";
}

// A replace answer's secrets reach the cached addresses of the photo's
// pictures, so they show the new version; nothing else is touched.
void TestFlickr::addressesTakeCurrentSecrets()
{
    QFETCH(QString, answer);
    QFETCH(QString, cached);
    QFETCH(QString, expected);
    auto flickr = Client(WriteToken);
    // The armed answer takes the place of the simulator's own reply to the replace call, which
    // gives the test secrets it knows beforehand.
    Sim.ArmFault({{QStringLiteral("method"), QStringLiteral("replace")},
                  {QStringLiteral("kind"), QStringLiteral("answer")},
                  {QStringLiteral("body"), answer}});
    const std::unique_ptr<TFlickrPhoto> photo =
        flickr->Replace(WriteFile(QStringLiteral("secrets.jpg"), SmallJpeg(Qt::gray)), QStringLiteral("5003"));
    QCOMPARE(photo->WithCurrentSecrets(cached), expected);
    QCOMPARE(Sim.Calls(QStringLiteral("flickr.photos.getInfo")), 0);
}

// Both forms of a success answer are tried, the rsp envelope and the uploader one, for upload and
// replace alike.
void TestFlickr::uploadAnswerWithoutPhotoId_data()
{
    QTest::addColumn<bool>("replace");
    QTest::addColumn<QString>("answer");
    const QString rsp = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<rsp stat=\"ok\">\n</rsp>\n");
    const QString uploader = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n"
                                            "<uploader><status>complete</status></uploader>\n");
    QTest::newRow("upload, rsp") << false << rsp;
    QTest::newRow("upload, uploader") << false << uploader;
    QTest::newRow("replace, rsp") << true << rsp;
    QTest::newRow("replace, uploader") << true << uploader;
}

void TestFlickr::uploadAnswerWithoutPhotoId()
{
    // A well-formed success that names no photo: no failure, a photo with an empty id.
    QFETCH(bool, replace);
    QFETCH(QString, answer);
    auto flickr = Client(WriteToken);
    Sim.ArmFault({{QStringLiteral("method"), replace ? QStringLiteral("replace") : QStringLiteral("upload")},
                  {QStringLiteral("kind"), QStringLiteral("answer")},
                  {QStringLiteral("body"), answer}});
    const QString path = WriteFile(QStringLiteral("no-id.jpg"), SmallJpeg(Qt::darkGreen));
    const std::unique_ptr<TFlickrPhoto> photo =
        replace ? flickr->Replace(path, QStringLiteral("5003"))
                : flickr->Upload(path, QStringLiteral("t"), {}, {}, QStringLiteral("1"), QStringLiteral("0"),
                                 QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("1"));
    // The caller gets an object, not a null pointer, and has to look at Id() to learn whether the
    // answer named a photo. For a replace the id that was passed in is not filled in instead.
    QVERIFY(photo);
    QCOMPARE(photo->Id(), QString());
    QVERIFY(flickr->LastError.Code.isEmpty());
    const QJsonArray log = Sim.Log();
    QCOMPARE(log.size(), 1);
    // Shows that the one logged call got the armed answer, so the test cannot pass on an ordinary
    // reply.
    QCOMPARE(log[0][QStringLiteral("fault")].toString(), QStringLiteral("answer"));
}

// ---- answer objects --------------------------------------------------------

void TestFlickr::photoGettersLoadOnce()
{
    auto flickr = Client();
    TFlickrPhoto photo(flickr.get(), QStringLiteral("5001"));
    QCOMPARE(Sim.Log().size(), 0);
    // Making the object sent nothing; the first getter loads the info. The address is put together
    // from the server 3034, the photo id, the secret and _t for the thumbnail. The getters after
    // it, tags included, use the same load.
    QCOMPARE(photo.GetThumbUrl(), Sim.Base + QStringLiteral("/3034/5001_1e92283336_t.jpg"));
    QCOMPARE(Sim.Calls(QStringLiteral("flickr.photos.getInfo")), 1);
    photo.GetThumbUrl();
    QCOMPARE(photo.GetOriginalUrl(), Sim.Base + QStringLiteral("/3034/5001_8a5bcc31f0_o.jpg"));
    QCOMPARE(photo.GetOwnerUsername(), QStringLiteral("anna.kowalska"));
    QCOMPARE(photo.GetTags()->Count(), 3);
    QCOMPARE(photo.GetTags()->GetItem(2)->Raw, QStringLiteral("morning mist"));
    QCOMPARE(Sim.Calls(QStringLiteral("flickr.photos.getInfo")), 1);

    // An empty description is loaded as empty, not as "not loaded".
    TFlickrPhoto ridge(flickr.get(), QStringLiteral("5002"));
    // Asking twice is the point: if an empty string meant "not loaded", the second call would load
    // again and the count below would be 3 instead of 2.
    QCOMPARE(ridge.GetDescription(), QString());
    QCOMPARE(ridge.GetDescription(), QString());
    QCOMPARE(ridge.GetTitle(), QStringLiteral("Ridge & clouds \"Rysy\""));
    QCOMPARE(Sim.Calls(QStringLiteral("flickr.photos.getInfo")), 2);

    // Sizes come from their own call, once.
    TFlickrSizeList *sizes = photo.GetSizes();
    QVERIFY(sizes && sizes->Count() > 1);
    QVERIFY(sizes->GetItem(sizes->Count() - 1)->Width > 0);
    photo.GetSizes();
    QCOMPARE(Sim.Calls(QStringLiteral("flickr.photos.getSizes")), 1);
    const QJsonArray log = Sim.Log();
    QCOMPARE(log[log.size() - 1][QStringLiteral("params")][QStringLiteral("photo_id")].toString(),
             QStringLiteral("5001"));
}

void TestFlickr::photoFromListMakesNoCall()
{
    auto flickr = Client(WriteToken);
    // The arguments are the page size and the page number. The list answer already holds titles
    // and secrets, so the loop below gets by without a call per photo.
    const std::unique_ptr<TFlickrPhotoList> list = flickr->PhotosGetNotInSet(20, 1);
    QVERIFY(list->Count() >= 4);
    QCOMPARE(list->Page, 1);
    // Total counts the photos on all pages, so it is at least the number on this one.
    QVERIFY(list->Total >= list->Count());
    QCOMPARE(Sim.Log().size(), 1);
    for (int i = 0; i < list->Count(); ++i) {
        TFlickrPhoto *photo = list->GetPhoto(i);
        QVERIFY(photo->GetThumbUrl().startsWith(Sim.Base + u'/'));
        QVERIFY(!photo->GetTitle().isEmpty());
    }
    QCOMPARE(Sim.Log().size(), 1);
    // The description is not part of the list answer, so asking for it brings the first getInfo
    // call, for this photo alone.
    list->GetPhoto(0)->GetDescription();
    QCOMPARE(Sim.Calls(QStringLiteral("flickr.photos.getInfo")), 1);
}

void TestFlickr::photosetGetters()
{
    auto flickr = Client();
    TFlickrPeople anna(flickr.get(), AnnaNSID);
    TFlickrPhotosetList *sets = anna.GetPhotosets();
    QVERIFY(sets->Count() >= 2);
    // The same pointer means that the list is kept by the person object and not loaded again, so
    // it must not be used after that object is gone.
    QVERIFY(anna.GetPhotosets() == sets);
    TFlickrPhotoset *tatry = sets->GetPhotoset(0);
    QCOMPARE(tatry->Id(), TatrySet);
    QCOMPARE(tatry->GetTitle(), QStringLiteral("Tatry 2008"));
    QCOMPARE(tatry->GetPrimaryPhotoId(), QStringLiteral("5001"));
    // The list entry brings the server and secret of the primary photo, so this address needs no
    // request.
    QCOMPARE(tatry->GetPrimaryThumbURL(), Sim.Base + QStringLiteral("/3034/5001_1e92283336_t.jpg"));
    bool tokyoFound = false;
    for (int i = 0; i < sets->Count(); ++i)
        tokyoFound |= sets->GetPhotoset(i)->GetTitle() == QStringLiteral("Токио");
    QVERIFY(tokyoFound);
    QCOMPARE(Sim.Log().size(), 1);

    // A set known by its id alone loads its info once.
    TFlickrPhotoset byId(flickr.get(), TatrySet);
    // Asked before anything is loaded, this gives an empty string and not an error.
    QVERIFY(byId.GetPrimaryThumbURL().isEmpty());
    QCOMPARE(byId.GetTitle(), QStringLiteral("Tatry 2008"));
    QCOMPARE(byId.GetDescription(), QStringLiteral("A week in the mountains"));
    QCOMPARE(byId.GetOwnerId(), AnnaNSID);
    QCOMPARE(Sim.Calls(QStringLiteral("flickr.photosets.getInfo")), 1);

    // Two photos per page, first page. Two pages or more then mean that the set holds at least
    // three photos.
    TFlickrPhotoList *photos = byId.GetPhotos(2, 1);
    QCOMPARE(photos->Count(), 2);
    QCOMPARE(photos->PerPage, 2);
    QVERIFY(photos->Pages >= 2);
    QVERIFY(photos->GetPhoto(0)->GetIsPrimary());
    // Photos() hands out the very list that GetPhotos() returned, not a copy.
    QCOMPARE(byId.Photos(), photos);
}

void TestFlickr::personGetters()
{
    auto flickr = Client(WriteToken);
    TFlickrPeople anna(flickr.get(), AnnaNSID);
    QVERIFY(anna.GetIsPro());
    QCOMPARE(anna.GetUsername(), QStringLiteral("anna.kowalska"));
    QCOMPARE(anna.GetLocation(), QStringLiteral("Kraków, Polska"));
    QCOMPARE(anna.GetIconServer(), 5);
    QCOMPARE(Sim.Calls(QStringLiteral("flickr.people.getInfo")), 1);

    // -1 stands for "no limit", so callers must not treat it as a count. This value, the bandwidth
    // and the file size all come from one getUploadStatus call.
    QCOMPARE(anna.GetSetsRemaining(), -1);
    const TFlickrBandWidth bandwidth = anna.GetBandWidth();
    QCOMPARE(bandwidth.MaxKb, 2097152);
    QCOMPARE(bandwidth.RemainingKb, bandwidth.MaxKb - bandwidth.UsedKb);
    QCOMPARE(anna.GetFileMaxKb(), 20480);
    QCOMPARE(Sim.Calls(QStringLiteral("flickr.people.getUploadStatus")), 1);
    // The explicit update asks again although the values are loaded, hence the second call.
    QVERIFY(anna.UpdateUploadStatus());
    QCOMPARE(Sim.Calls(QStringLiteral("flickr.people.getUploadStatus")), 2);

    QCOMPARE(anna.GetUrlProfile(), Sim.Base + QStringLiteral("/people/anna.kowalska/"));
    anna.GetUrlProfile();
    QCOMPARE(Sim.Calls(QStringLiteral("flickr.urls.getUserProfile")), 1);
}

void TestFlickr::prefsAskEveryTime()
{
    auto flickr = Client(BrunoToken);
    const std::unique_ptr<TFlickrPrefs> prefs = flickr->PrefsGet();
    QCOMPARE(prefs->GetContentType(), 2);
    QCOMPARE(prefs->GetContentType(), 2);
    QCOMPARE(prefs->GetSafetyLevel(), 2);
    QCOMPARE(prefs->GetPrivacy(), 5);
    QCOMPARE(prefs->GetHidden(), 2);
    QCOMPARE(Sim.Calls(QStringLiteral("flickr.prefs.getContentType")), 2);
    // Content type was read twice and the other three settings once, which makes five calls. It
    // also shows that PrefsGet() sends nothing itself.
    QCOMPARE(Sim.Log().size(), 5);

    // Without a permission nothing is asked.
    auto signedOut = Client();
    // Both clients share the simulator. Client() cleared its log just before, so the five calls
    // above do not count in the check that follows.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, signedOut->PrefsGet()->GetPrivacy());
    QCOMPARE(Sim.Log().size(), 0);
}

void TestFlickr::pagingParameters()
{
    auto flickr = Client(WriteToken);
    // A page size or page of 0 means "not given": the parameter is still sent, with an empty
    // value.
    flickr->PhotosGetNotInSet(20, 0);
    flickr->PhotosetsGetPhotos(TatrySet, 0, 3);
    const QJsonArray log = Sim.Log();
    QCOMPARE(log[0][QStringLiteral("params")][QStringLiteral("per_page")].toString(), QStringLiteral("20"));
    // A missing parameter would also read as an empty string in the next check, so its presence is
    // checked separately.
    QVERIFY(log[0][QStringLiteral("params")].toObject().contains(QStringLiteral("page")));
    QCOMPARE(log[0][QStringLiteral("params")][QStringLiteral("page")].toString(), QString());
    QCOMPARE(log[1][QStringLiteral("params")][QStringLiteral("per_page")].toString(), QString());
    QCOMPARE(log[1][QStringLiteral("params")][QStringLiteral("page")].toString(), QStringLiteral("3"));
}

void TestFlickr::setsRemaining_data()
{
    QTest::addColumn<QString>("remaining");
    QTest::addColumn<int>("expected");
    QTest::newRow("no limit") << QStringLiteral("lots") << -1;
    QTest::newRow("number") << QStringLiteral("7") << 7;
    QTest::newRow("none left") << QStringLiteral("0") << 0;
    // A text that is neither a number nor "lots" counts as 0, so it does not pass for "no limit".
    QTest::newRow("other text") << QStringLiteral("several") << 0;
}

void TestFlickr::setsRemaining()
{
    QFETCH(QString, remaining);
    QFETCH(int, expected);
    TFlickr flickr(ApiKey, Secret, OfflineHosts(), asFrob);
    TFlickrPeople person(&flickr, AnnaNSID);
    // Feeds the answer to the object as if a call had returned it. The getters below then find
    // their values loaded, and the hosts would refuse a connection anyway. A failure in the XML
    // would be recorded in the error passed last.
    person.GenerateFromXML(QStringLiteral("<rsp stat=\"ok\"><user id=\"%1\" ispro=\"1\"><bandwidth maxkb=\"10\" "
                                          "usedkb=\"4\" remainingkb=\"6\"/><filesize maxkb=\"5\"/><sets "
                                          "created=\"3\" remaining=\"%2\"/></user></rsp>")
                               .arg(AnnaNSID, remaining),
                           flickr.LastError);
    QCOMPARE(person.GetSetsRemaining(), expected);
    QCOMPARE(person.GetBandWidth().RemainingKb, 6);
}

void TestFlickr::buddyIconAddress_data()
{
    QTest::addColumn<QString>("person");
    QTest::addColumn<QString>("address");
    // Icon server 0 means that the person has no picture. The address is then that of the standard
    // icon on the web host, and no farm is used.
    QTest::newRow("no icon") << QStringLiteral("iconserver=\"0\" iconfarm=\"0\"")
                             << QStringLiteral("http://127.0.0.1:9/images/buddyicon.jpg");
    // The farm number goes into the host name, while server 5 and the person's id go into the
    // path.
    QTest::newRow("icon on farm 1") << QStringLiteral("iconserver=\"5\" iconfarm=\"1\"")
                                    << QStringLiteral("https://farm1.static.example/5/buddyicons/") + AnnaNSID
                                           + QStringLiteral(".jpg");
}

void TestFlickr::buddyIconAddress()
{
    QFETCH(QString, person);
    QFETCH(QString, address);
    TFlickr flickr(ApiKey, Secret, OfflineHosts(), asFrob);
    TFlickrPeople people(&flickr, AnnaNSID);
    people.GenerateFromXML(QStringLiteral("<rsp stat=\"ok\"><person nsid=\"%1\" ispro=\"0\" %2><username>a</username>"
                                          "</person></rsp>")
                               .arg(AnnaNSID, person),
                           flickr.LastError);
    QCOMPARE(people.GetUrlBuddyIcon(), address);
}

void TestFlickr::tagRawAndSetThumb()
{
    TFlickr flickr(ApiKey, Secret, OfflineHosts(), asFrob);
    TFlickrPhoto photo(&flickr, QStringLiteral("9"));
    // A small answer with gaps: an empty title, a comment count and a note position that are no
    // numbers, and tags with and without a raw attribute. None of them may fail the parse or bring
    // a request later.
    photo.GenerateFromXML(QStringLiteral("<rsp stat=\"ok\"><photo id=\"9\" secret=\"s\" server=\"1\"><title/>"
                                         "<description>d</description><comments>x</comments><tags>"
                                         "<tag id=\"1\" raw=\"Morning Mist\">morningmist</tag>"
                                         "<tag id=\"2\">plain</tag><tag id=\"3\" raw=\"\">fromtext</tag>"
                                         "</tags><notes><note id=\"n\" x=\"1\" y=\"q\">Note &amp; text</note></notes>"
                                         "</photo></rsp>"),
                          flickr.LastError);
    TFlickrTagList *tags = photo.GetTags();
    QCOMPARE(tags->Count(), 3);
    // The raw attribute wins over the text. When it is missing, as in the second tag, or empty, as
    // in the third, the tag's text is used.
    QCOMPARE(tags->GetItem(0)->Raw, QStringLiteral("Morning Mist"));
    QCOMPARE(tags->GetItem(1)->Raw, QStringLiteral("plain"));
    QCOMPARE(tags->GetItem(2)->Raw, QStringLiteral("fromtext"));
    QCOMPARE(photo.GetTitle(), QString());
    // A text that is no number becomes -1, here and for the note's y below, and so stays apart
    // from a real 0.
    QCOMPARE(photo.GetCommentsCount(), -1);
    QCOMPARE(photo.GetNotes()->GetItem(0)->Text, QStringLiteral("Note & text"));
    QCOMPARE(photo.GetNotes()->GetItem(0)->Y, -1);
    QCOMPARE(photo.GetThumbUrl(), QStringLiteral("https://static.example/1/9_s_t.jpg"));

    TFlickrPhotosetList sets(&flickr);
    sets.GenerateFromXML(QStringLiteral("<rsp stat=\"ok\"><photosets><photoset id=\"1\" primary=\"2\" server=\"3\">"
                                        "<title>No secret</title></photoset><photoset id=\"4\" primary=\"5\" "
                                        "secret=\"ab\" server=\"6\"><title/></photoset></photosets></rsp>"),
                         flickr.LastError);
    QCOMPARE(sets.Count(), 2);
    // Without a secret no working address can be built, so the result is empty, not an address
    // with a gap.
    QCOMPARE(sets.GetPhotoset(0)->GetPrimaryThumbURL(), QString());
    // The address names the primary photo, 5, and not the set's own id, 4.
    QCOMPARE(sets.GetPhotoset(1)->GetPrimaryThumbURL(), QStringLiteral("https://static.example/6/5_ab_t.jpg"));
    QCOMPARE(sets.GetPhotoset(1)->GetTitle(), QString());
}

// ---- reliability -----------------------------------------------------------

void TestFlickr::transportFailures_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    QTest::newRow("dropped connection") << QStringLiteral("drop") << QStringLiteral("/services/rest/ failed");
    QTest::newRow("HTTP 500") << QStringLiteral("http500") << QStringLiteral("/services/rest/ answered with HTTP status 500");
    QTest::newRow("cut answer") << QStringLiteral("malformed") << QStringLiteral("not well-formed XML");
    QTest::newRow("stalled answer") << QStringLiteral("delay") << QStringLiteral("too slow");
}

void TestFlickr::transportFailures()
{
    QFETCH(QString, kind);
    QFETCH(QString, message);
    auto flickr = Client(WriteToken);
    // libcurl measures the speed over a window of a few seconds, so a stall
    // limit of one second trips some seconds into a silent server.
    flickr->Http().setTimeouts(5, 1);
    // The fault is spent on one matching call, so the title asked for again below gets a real
    // answer. The 9000 ms of silence have to outlast the stall limit, or the late answer would
    // arrive and no exception would come.
    Sim.ArmFault({{QStringLiteral("method"), QStringLiteral("flickr.photos.getInfo")},
                  {QStringLiteral("kind"), kind},
                  {QStringLiteral("ms"), 9000}});
    // Making the object sends nothing; GetTitle() is where the request runs into the fault.
    TFlickrPhoto photo(flickr.get(), QStringLiteral("5004"));
    try {
        photo.GetTitle();
        QFAIL("no exception");
    } catch (const std::exception &e) {
        const QString what = QString::fromUtf8(e.what());
        QVERIFY2(what.contains(message), qPrintable(what));
        // The token travels with the signed request, so a message that quoted the request whole
        // would show it.
        QVERIFY2(!what.contains(WriteToken), "the token must not appear in a message");
    }
    // The failed read left the title unloaded, and the client works on.
    QCOMPARE(photo.GetTitle(), QStringLiteral("Токио ночью"));
    QCOMPARE(photo.GetDescription(), QStringLiteral("Сибуя, перекрёсток"));
}

void TestFlickr::download_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<QString>("message"); // empty: the download succeeds
    QTest::newRow("thumbnail") << QStringLiteral("/3034/5001_1e92283336_t.jpg") << false << QString();
    QTest::newRow("buddy icon") << QStringLiteral("/5/buddyicons/") + AnnaNSID + QStringLiteral(".jpg") << false
                                << QString();
    QTest::newRow("missing picture") << QStringLiteral("/3034/5001_wrong_t.jpg") << false
                                     << QStringLiteral("HTTP status 404");
    QTest::newRow("cancelled") << QStringLiteral("/3034/5001_1e92283336.jpg") << true << QStringLiteral("cancelled");
    // An address of the file scheme has to fail, not copy a local file to the target.
    QTest::newRow("not a web address") << QStringLiteral("file:///etc/passwd") << false << QStringLiteral("failed");
}

void TestFlickr::download()
{
    QFETCH(QString, path);
    QFETCH(bool, cancel);
    QFETCH(QString, message);
    const QString target = Files.filePath(QStringLiteral("download.jpg"));
    // The rows share one target. A file left by an earlier row would spoil the check that a failed
    // download leaves none.
    QFile::remove(target);
    // The flag is set before the transfer starts, so the cancelled row does not depend on timing.
    const std::atomic_bool cancelFlag = cancel;
    qint64 received = 0;
    const QString url = path.contains(QStringLiteral("://")) ? path : Sim.Base + path;
    try {
        // The callback gets the bytes received so far, so after a success the last report equals
        // the size of the file.
        Http.get(url, target, &cancelFlag, [&](qint64 done, qint64) { received = done; });
        QVERIFY2(message.isEmpty(), "no exception");
        QImage image(target);
        QVERIFY(!image.isNull());
        QCOMPARE(received, QFileInfo(target).size());
    } catch (const NetError &e) {
        QVERIFY2(!message.isEmpty(), e.what());
        QVERIFY2(e.message().contains(message), e.what());
        // After an error status, a cancelled transfer or a refused address no file may stay
        // behind, not even a part of one.
        QVERIFY(!QFile::exists(target));
    }
}

void TestFlickr::answersThatAreNotFlickrsAreErrors_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("contentType");
    // The page carries the token inside a link, as a sign-in page that repeats the requested
    // address would. The error quotes the start of the answer, so this also tests that the token
    // is kept out of the quote.
    const QString portal = QStringLiteral("<!DOCTYPE html><html><head><title>Sign in to the hotel network</title></head>"
                                          "<body><a href=\"/login?next=/services/rest/?auth_token=%1\">Sign in</a>"
                                          "</body></html>")
                               .arg(WriteToken);
    QTest::newRow("sign-in page for a call") << QStringLiteral("flickr.photos.setMeta") << portal
                                             << QStringLiteral("text/html");
    QTest::newRow("sign-in page for an upload") << QStringLiteral("upload") << portal << QStringLiteral("text/html");
    QTest::newRow("plain text") << QStringLiteral("flickr.photos.setMeta") << QStringLiteral("Service moved")
                                << QStringLiteral("text/plain");
    // The envelope is the right one, but its status is neither ok nor fail. That must not pass for
    // a success, even though a photo id is there.
    QTest::newRow("rsp with another status") << QStringLiteral("upload")
                                             << QStringLiteral("<rsp stat=\"maybe\"><photoid>1</photoid></rsp>")
                                             << QStringLiteral("text/xml");
}

void TestFlickr::answersThatAreNotFlickrsAreErrors()
{
    // HTTP 200 with something else than Flickr's envelope is no success.
    QFETCH(QString, target);
    QFETCH(QString, body);
    QFETCH(QString, contentType);
    auto flickr = Client(WriteToken);
    Sim.ArmFault({{QStringLiteral("method"), target},
                  {QStringLiteral("kind"), QStringLiteral("answer")},
                  {QStringLiteral("body"), body},
                  {QStringLiteral("content_type"), contentType}});
    const QString path = WriteFile(QStringLiteral("portal.jpg"), SmallJpeg(Qt::darkBlue));
    try {
        if (target == QLatin1String("upload"))
            flickr->Upload(path, QStringLiteral("t"), {}, {}, QStringLiteral("1"), QStringLiteral("0"),
                           QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("1"));
        else
            flickr->PhotosSetMeta(QStringLiteral("5004"), QStringLiteral("t"), QStringLiteral("d"));
        QFAIL("no exception");
    } catch (const std::exception &e) {
        const QString what = QString::fromUtf8(e.what());
        // The message has to help find out who answered: it gives the content type and at least
        // the first 8 characters of the body.
        QVERIFY2(what.contains(QStringLiteral("not a Flickr answer")) && what.contains(contentType)
                     && what.contains(body.left(8)),
                 qPrintable(what));
        QVERIFY2(!what.contains(WriteToken), "the token must not appear in a message");
    }
}

void TestFlickr::failuresInOtherSpellings_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("message");
    QTest::newRow("single quotes, message as CDATA")
        << QStringLiteral("<rsp stat='fail'><err code='98'><![CDATA[Invalid auth token]]></err></rsp>")
        << QStringLiteral("98") << QStringLiteral("Invalid auth token");
    QTest::newRow("upload status as CDATA")
        << QStringLiteral("<uploader><status><![CDATA[fail]]></status><error><![CDATA[5]]></error>"
                          "<verbose><![CDATA[Filetype was not recognised]]></verbose></uploader>")
        << QStringLiteral("5") << QStringLiteral("Filetype was not recognised");
    // With nothing in the err element the code stays empty, and the message says that no reason
    // was given. Callers cannot count on a code.
    QTest::newRow("no code, no message") << QStringLiteral("<rsp stat=\"fail\"><err/></rsp>") << QString()
                                         << QStringLiteral("without saying why");
}

void TestFlickr::failuresInOtherSpellings()
{
    QFETCH(QString, answer);
    QFETCH(QString, code);
    QFETCH(QString, message);
    TFlickrError error;
    try {
        // No client or simulator is needed: the check of the envelope belongs to the base of the
        // answer objects. The failure is reported twice, in the exception and in the error passed
        // in, and both must hold the same code.
        TFlickrXml().GenerateFromXML(answer, error);
        QFAIL("no exception");
    } catch (const EFlickrError &e) {
        QCOMPARE(e.Code, code);
        QVERIFY2(e.Message.contains(message), qPrintable(e.Message));
        QCOMPARE(error.Code, code);
    }
}

void TestFlickr::answersOverTheirCapAreRefused()
{
    auto flickr = Client(WriteToken);
    flickr->Http().setAnswerLimit(4096);
    // The 5000 letters alone exceed the limit of 4096 bytes, which the message gives as 4.00 KiB.
    // The answer is otherwise a valid success, so the size is all that can fail it.
    const QString huge = QStringLiteral("<rsp stat=\"ok\"><x>") + QString(5000, u'a') + QStringLiteral("</x></rsp>");
    Sim.ArmFault({{QStringLiteral("method"), QStringLiteral("flickr.photos.setMeta")},
                  {QStringLiteral("kind"), QStringLiteral("answer")},
                  {QStringLiteral("body"), huge}});
    try {
        flickr->PhotosSetMeta(QStringLiteral("5004"), QStringLiteral("t"), QStringLiteral("d"));
        QFAIL("no exception");
    } catch (const NetError &e) {
        QVERIFY2(e.message().contains(QStringLiteral("larger than 4.00 KiB")), e.what());
    }

    const QString target = Files.filePath(QStringLiteral("capped.jpg"));
    try {
        // No cancel flag and no progress callback, but a cap of 100 bytes for this one download,
        // which the thumbnail exceeds. The limit set above belongs to the other client and does
        // not apply here.
        Http.get(Sim.Base + QStringLiteral("/3034/5001_1e92283336_t.jpg"), target, nullptr, {}, 100);
        QFAIL("no exception");
    } catch (const NetError &e) {
        QVERIFY2(e.message().contains(QStringLiteral("larger than")), e.what());
    }
    QVERIFY(!QFile::exists(target));
}

void TestFlickr::downloadNeverWritesThroughALink()
{
    const QString outside = WriteFile(QStringLiteral("outside.txt"), "outside");
    const QString target = Files.filePath(QStringLiteral("linked.jpg"));
    // QFile::link() does not replace an existing file, so the name has to be free first.
    QFile::remove(target);
    QVERIFY(QFile::link(outside, target));
    try {
        Http.get(Sim.Base + QStringLiteral("/3034/5001_1e92283336_t.jpg"), target);
        QFAIL("no exception");
    } catch (const NetError &e) {
        QVERIFY2(e.message().contains(QStringLiteral("symbolic link")), e.what());
    }
    // The link must still be a link: the download may neither follow it nor put a file in its
    // place. The file it points to is read back below to show that it kept its content.
    QVERIFY(QFileInfo(target).isSymLink());
    QFile file(outside);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("outside"));
}

// ---- deployment settings ---------------------------------------------------

void TestFlickr::deploymentSettings_data()
{
    QTest::addColumn<QString>("inData");    // deployment.ini in the data folder (empty: none)
    QTest::addColumn<QString>("besideExe"); // deployment.ini beside the program (empty: none)
    QTest::addColumn<QString>("apiKey");
    QTest::addColumn<QString>("restHost");
    QTest::addColumn<QString>("farmHost1");
    QTest::addColumn<bool>("credentials");

    // RestHost ends in a slash here, while the rows expect it without one. The slash is dropped on
    // loading, so that a path can be added later without doubling it.
    const QString full = QStringLiteral("; test deployment\n[Flickr]\nApiKey=%1\nSharedSecret=%2\n"
                                        "RestHost=http://127.0.0.1:8080/\nBuddyIconFarmHost=http://f{farm}.test\n")
                             .arg(ApiKey, Secret);
    // With neither file present the built-in hosts apply and the key stays empty, so there are no
    // credentials.
    QTest::newRow("nothing: public hosts over HTTPS")
        << QString() << QString() << QString() << QStringLiteral("https://api.flickr.com")
        << QStringLiteral("https://farm1.staticflickr.com") << false;
    QTest::newRow("data folder") << full << QString() << ApiKey << QStringLiteral("http://127.0.0.1:8080")
                                 << QStringLiteral("http://f1.test") << true;
    QTest::newRow("beside the program") << QString() << full << ApiKey << QStringLiteral("http://127.0.0.1:8080")
                                        << QStringLiteral("http://f1.test") << true;
    // The file in the data folder is used alone, not merged with the other one: the key is 0123
    // and the hosts fall back to the built-in ones, though the second file names others. Without a
    // shared secret there are no credentials. Section and key names are found in any letter case.
    QTest::newRow("data folder wins") << QStringLiteral("[flickr]\napikey=0123\n") << full << QStringLiteral("0123")
                                      << QStringLiteral("https://api.flickr.com")
                                      << QStringLiteral("https://farm1.staticflickr.com") << false;
}

void TestFlickr::deploymentSettings()
{
    QFETCH(QString, inData);
    QFETCH(QString, besideExe);
    QFETCH(QString, apiKey);
    QFETCH(QString, restHost);
    QFETCH(QString, farmHost1);
    QFETCH(bool, credentials);
    QTemporaryDir dataFolder;
    QTemporaryDir programDir;
    for (const auto &[folder, text] : {std::pair{&dataFolder, inData}, std::pair{&programDir, besideExe}}) {
        // An empty text means that the file is not there at all, which is a different case from an
        // empty file.
        if (text.isEmpty())
            continue;
        IniDocument ini(folder->filePath(QStringLiteral("deployment.ini")));
        ini.setText(text);
        QVERIFY(ini.save());
    }

    // FindFile() looks in the data folder first and beside the program second. When neither has
    // the file, Load() still has to give usable defaults and no error text.
    const QString file = TFlickrDeployment::FindFile(dataFolder.path(), programDir.path());
    const TFlickrDeployment deployment = TFlickrDeployment::Load(file);
    QVERIFY(deployment.ErrorString.isEmpty());
    QCOMPARE(deployment.ApiKey, apiKey);
    QCOMPARE(deployment.Hosts.Rest, restHost);
    // The test files set no upload host, so the built-in one stays in all rows: a missing key does
    // not blank a host.
    QCOMPARE(deployment.Hosts.Upload, QStringLiteral("https://up.flickr.com"));
    QCOMPARE(deployment.Hosts.FarmHost(1), farmHost1);
    QCOMPARE(deployment.HasCredentials(), credentials);
    // A client is made just where both key and secret are known. Its endpoint is the REST host
    // with the path added.
    if (credentials) {
        QCOMPARE(deployment.CreateClient()->SharedSecret, Secret);
        QCOMPARE(deployment.CreateClient()->Hosts().RestEndpoint(), restHost + QStringLiteral("/services/rest/"));
    }
}

// The class with Q_OBJECT is defined in a source file, so the code moc makes for it has to be
// included here, below the class. QCoreApplication is enough, as QImage works without a window
// system.
OMBRELLE_TEST_MAIN(TestFlickr, QCoreApplication)
#include "tst_flickr.moc"
