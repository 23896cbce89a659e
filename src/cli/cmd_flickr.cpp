/*
 * Uploads photos to Flickr and lists the account's sets, both as the account that signed in last
 * in the desktop application. Each command checks its arguments first, so a usage error comes
 * before any contact with Flickr, then gets a client from SignInLastAccount, which reports its own
 * failures and returns null. The upload then runs through the files one at a time with one job,
 * one set table and one retry policy, going on after a photo that fails. Results go to standard
 * output and problems to standard error, so the ids can be read by a script.
 */
#include "cli/cmd_flickr.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>

#include <memory>

#include "batch/appdatafolder.h"
#include "cli/batchrun.h"
#include "flickr/dflickr.h"
#include "flickr/flickrdeployment.h"
#include "flickr/flickrphoto.h"
#include "flickr/flickrprefs.h"
#include "flickr/flickrsettable.h"
#include "flickr/flickruploadjob.h"
#include "flickr/flickruserlist.h"
#include "platform/shell/shownpath.h"

const char *const UploadUsage =
    "ombrelle-cli upload [--title T] [--description D] [--tags \"a b\"] [--set NAME]\n"
    "                    [--public | --private | --friends | --family]\n"
    "                    [--rights FILE] [--creator NAME] [--strip-location] ... FILE...\n"
    "  Uploads each photo to Flickr as the account signed in last in Ombrelle Pro,\n"
    "  with the texts given (the title defaults to the file's name), adds it to the\n"
    "  set NAME (created with the first photo when the account has none of that\n"
    "  title) and prints a line per photo. Without a privacy option the account's\n"
    "  defaults apply; --friends and --family may be given together. A transfer\n"
    "  lost to the network is tried again twice; a photo whose answer was lost is\n"
    "  looked for on Flickr, never sent twice. When Flickr asks to slow down the\n"
    "  upload waits as long as Flickr says. The last line of standard output\n"
    "  lists the new photos' ids, separated by spaces.";

const char *const SetsUsage = "ombrelle-cli sets\n"
                              "  Lists the sets of the account signed in last in Ombrelle Pro, one a line:\n"
                              "  the set's id, a tab and its title.";

namespace {

// The values run from 1 to 5, which leaves 0 free for "no privacy option" and -1 for a refused
// combination in ChosenPrivacy. They are handed to SetOptions as they are, so the order must not
// change.
enum { privAnyone = 1, privFriends, privFamily, privFriendsFamily, privOnlyYou };

// The client signed in as the account the application signed in last, with
// the same deployment settings and stored token; null after saying why not.
std::unique_ptr<TFlickr> SignInLastAccount(bool needWrite, TFlickrRetryPolicy *policy = nullptr)
{
    // This has to come first: the deployment hint and the paths of the user files below are all
    // built on AppDataFolder.
    if (!FindAppDataFolder()) {
        ReportFailure(QStringLiteral("the data folder \"%1\" cannot be used.").arg(shownPath(AppDataFolder)));
        return nullptr;
    }
    const TFlickrDeployment deployment = TFlickrDeployment::Load();
    if (!deployment.HasCredentials()) {
        // A deployment that failed to load says why; with no error the settings are simply absent,
        // and the message tells where to put them.
        ReportFailure(!deployment.ErrorString.isEmpty()
                          ? QStringLiteral("Flickr is not set up: %1").arg(deployment.ErrorString)
                          : QStringLiteral("Flickr is not set up: put ApiKey and SharedSecret into the section "
                                           "[Flickr] of deployment.ini in %1.")
                                .arg(shownPath(AppDataFolder)));
        return nullptr;
    }
    // The file names are appended without a separator, so AppDataFolder must end with one.
    TFlickrUserList users(AppDataFolder + QStringLiteral("users.key"));
    users.Load(AppDataFolder + QStringLiteral("users.ini"));
    if (!users.LoadError.isEmpty()) {
        ReportFailure(users.LoadError);
        return nullptr;
    }
    // LastUser may name nobody, on a first start for example, and then Find gives null.
    const TFlickrUserInfo *user = users.Find(users.LastUser);
    if (!user) {
        ReportFailure(QStringLiteral("no Flickr account has signed in yet: sign in to Flickr in Ombrelle Pro "
                                     "first; ombrelle-cli uses the account signed in last."));
        return nullptr;
    }
    // An account without a display name is called by its NSID, so that no message has a gap where
    // the name belongs.
    const QString name = user->DisplayName.isEmpty() ? user->NSID : user->DisplayName;
    const QString again = QStringLiteral("sign in to Flickr as %1 in Ombrelle Pro again.").arg(name);
    if (user->Token.isEmpty()) {
        // The + binds tighter than the ?:, so "again" is appended to the second text alone; the
        // first one puts the reason in the middle and spells out the advice itself. Its two values
        // go into one arg() call, so a "%1" inside a name or reason is not filled in again.
        ReportFailure(users.UnreadableSignIns() > 0
                          ? QStringLiteral("the sign-in of %1 cannot be read. %2 Sign in to Flickr as %1 in Ombrelle "
                                           "Pro again.")
                                .arg(name, users.UnreadableReason())
                          : QStringLiteral("the sign-in of %1 cannot be read; ").arg(name) + again);
        return nullptr;
    }
    std::unique_ptr<TFlickr> flickr = deployment.CreateClient();
    // The policy is copied before the token is checked, so a caller must not take a filled policy
    // as a sign of success; only the returned client tells that.
    if (policy)
        *policy = deployment.RetryPolicy;
    // Built ahead of the check because a refusal can come in two ways: CheckToken returns false,
    // or it throws an error that RefusesSignIn recognises.
    const QString refused =
        QStringLiteral("Flickr no longer accepts the sign-in of %1 (it was withdrawn or has expired); ").arg(name)
        + again;
    try {
        if (!flickr->CheckToken(user->Token, user->Perms, user->TokenSecret)) {
            ReportFailure(refused);
            return nullptr;
        }
    } catch (const EFlickrError &error) {
        // Signing in again helps only against a refused sign-in; for other errors Flickr's own
        // message is shown instead of that advice.
        ReportFailure(RefusesSignIn(error) ? refused : error.Message);
        return nullptr;
    } catch (const std::exception &error) {
        ReportFailure(QStringLiteral("Flickr could not be reached: %1").arg(QString::fromUtf8(error.what())));
        return nullptr;
    }
    // The client's Perms are read after CheckToken, not the stored ones of the user. On Flickr
    // "delete" includes writing, so both values will do; RunSets passes needWrite as false and
    // gets by with reading.
    if (needWrite && flickr->Perms != QStringLiteral("write") && flickr->Perms != QStringLiteral("delete")) {
        ReportFailure(QStringLiteral("%1 may only read on Flickr; uploading needs write permission: ").arg(name)
                      + again);
        return nullptr;
    }
    return flickr;
}

// The privacy code of the options given, 0 for the account's defaults, -1
// for a combination that makes no sense.
int ChosenPrivacy(bool isPublic, bool isPrivate, bool friends, bool family)
{
    // Friends and family count as one choice because they may be combined. --friends --family adds
    // up to 1 and gives privFriendsFamily (4), while --public --family adds up to 2 and gives -1.
    if (int(isPublic) + int(isPrivate) + int(friends || family) > 1)
        return -1;
    if (isPublic)
        return privAnyone;
    if (isPrivate)
        return privOnlyYou;
    if (friends && family)
        return privFriendsFamily;
    return friends ? privFriends : family ? privFamily : 0;
}

// A photo to send: a file we can read, with a picture in it.
QString ProblemWithFile(const QString &file)
{
    // The tests go from the general to the particular, so the message names the first cause: a
    // folder exists but is no regular file. The file is not opened here, and an empty string means
    // no problem was found.
    const QFileInfo info(file);
    if (!info.exists())
        return QStringLiteral("\"%1\" does not exist.").arg(shownPath(file));
    if (!info.isFile())
        return QStringLiteral("\"%1\" is not a regular file.").arg(shownPath(file));
    if (!info.isReadable())
        return QStringLiteral("\"%1\" cannot be read.").arg(shownPath(file));
    return {};
}

} // namespace

// Returns ExitUsage for wrong arguments, ExitSomeFailed when the sign-in, the preparation or any
// photo failed, and ExitOk otherwise. The arguments are parsed here and not by ParseCommandLine,
// since an upload has no output folder, format or quality.
int RunUpload(const QStringList &arguments)
{
    const QString usage = QString::fromUtf8(UploadUsage);
    QCommandLineParser parser;
    const QCommandLineOption title(QStringLiteral("title"), QStringLiteral("Title of every photo."),
                                   QStringLiteral("T"));
    const QCommandLineOption description(QStringLiteral("description"),
                                         QStringLiteral("Description of every photo."), QStringLiteral("D"));
    const QCommandLineOption tags(QStringLiteral("tags"), QStringLiteral("Tags, separated by spaces."),
                                  QStringLiteral("TAGS"));
    const QCommandLineOption set(QStringLiteral("set"), QStringLiteral("Set to add the photos to."),
                                 QStringLiteral("NAME"));
    const QCommandLineOption isPublic(QStringLiteral("public"), QStringLiteral("Anyone may see the photos."));
    const QCommandLineOption isPrivate(QStringLiteral("private"), QStringLiteral("Only you may see the photos."));
    const QCommandLineOption friends(QStringLiteral("friends"), QStringLiteral("Your friends may see the photos."));
    const QCommandLineOption family(QStringLiteral("family"), QStringLiteral("Your family may see the photos."));
    const QCommandLineOption quiet({QStringLiteral("q"), QStringLiteral("quiet")},
                                   QStringLiteral("Print only errors and the ids."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help."));
    // The help lists options in the order they are added, which is why the rights options go in
    // between and --quiet and --help come last.
    parser.addOptions({title, description, tags, set, isPublic, isPrivate, friends, family});
    AddRightsOptions(parser);
    parser.addOptions({quiet, help});
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("Photos to upload."),
                                 QStringLiteral("FILE..."));
    // parse() returns false on an error, where process() would print a message and end the program
    // itself.
    if (!parser.parse(arguments))
        return UsageError(parser.errorText(), usage);
    // Help is answered before the files are looked at, so that --help works without a FILE.
    if (parser.isSet(help)) {
        // Qt's help text starts with its own usage line and a blank line; section() from field 2
        // drops both, as the command's usage has just been printed.
        CliOut() << usage << Qt::endl << Qt::endl << parser.helpText().section(u'\n', 2) << Qt::flush;
        return ExitOk;
    }
    const QStringList files = parser.positionalArguments();
    if (files.isEmpty())
        return UsageError(QStringLiteral("no FILE given."), usage);
    const int privacy =
        ChosenPrivacy(parser.isSet(isPublic), parser.isSet(isPrivate), parser.isSet(friends), parser.isSet(family));
    if (privacy < 0)
        return UsageError(QStringLiteral("--public and --private go with no other privacy option."), usage);
    // The name is trimmed here and again when it is used, so "  Trip " means the set "Trip" and a
    // name of blanks is refused before anything is sent.
    if (parser.isSet(set) && parser.value(set).trimmed().isEmpty())
        return UsageError(QStringLiteral("--set takes the name of a set."), usage);
    TRights rights;
    if (QString error; !ReadRightsOptions(parser, rights, error))
        return UsageError(error, usage);
    // Copies that carry the rights are sent in place of the files.
    const QTemporaryDir sending;

    TFlickrRetryPolicy policy;
    const std::unique_ptr<TFlickr> flickr = SignInLastAccount(true, &policy);
    if (!flickr)
        return ExitSomeFailed;
    // One job serves all the photos: description and tags stay the same, while FileName and Title
    // are set anew in each round. An option that was not given has an empty value.
    TFlickrUploadJob job;
    job.Description = parser.value(description);
    job.Tags = parser.value(tags);
    TFlickrSetTable sets;
    try {
        // Without a privacy option SetOptions is not called, which leaves the choice to the
        // account's defaults and saves a request.
        if (privacy != 0) {
            // The account's other upload defaults stay as they are.
            const std::unique_ptr<TFlickrPrefs> prefs = flickr->PrefsGet();
            job.SetOptions(true, prefs->GetContentType(), prefs->GetSafetyLevel(), privacy, prefs->GetHidden());
        }
        // The sets are loaded before the first upload, so that a failure here ends the command
        // while nothing has been sent yet.
        if (parser.isSet(set))
            sets.Load(*flickr);
    } catch (const std::exception &error) {
        ReportFailure(QStringLiteral("Flickr could not be reached: %1").arg(QString::fromUtf8(error.what())));
        return ExitSomeFailed;
    }

    // Each wait is told once, as it starts.
    int lastWait = 0;
    // A message is printed only when the seconds rise above those of the call before. Calls with
    // 30, 29 and 28 print one line; a later call with 45 prints the next.
    flickr->OnWait = [&lastWait](int seconds, const QString &why) {
        if (seconds > lastWait)
            ReportFailure(QStringLiteral("%1: waiting %2 s").arg(why).arg(seconds));
        lastWait = seconds;
    };
    QStringList ids;
    // Counts photos not sent and photos that did not get into their set. Only whether it is above
    // 0 matters for the exit code.
    int failed = 0;
    for (int i = 0; i < files.size(); ++i) {
        const QString &file = files.at(i);
        const QString counter = QStringLiteral("[%1/%2] ").arg(i + 1).arg(files.size());
        // A file that cannot be sent is reported and passed over, so the rest are still uploaded.
        if (const QString problem = ProblemWithFile(file); !problem.isEmpty()) {
            ReportFailure(counter + problem);
            ++failed;
            continue;
        }
        // Sets job.FileName to what is really sent, which may be a copy in the temporary folder.
        // That folder is deleted with its contents when "sending" goes out of scope, so it has to
        // outlive the loop.
        const Imaging::Status prepared = FileToSend(file, rights, sending.path(), job.FileName);
        // Warnings are shown whether or not the preparation succeeded; only a status that is not
        // ok() stops this photo.
        for (const QString &warning : prepared.warnings)
            ReportFailure(counter + warning);
        if (!prepared.ok()) {
            ReportFailure(counter + QStringLiteral("\"%1\" was not uploaded: %2").arg(shownPath(file), prepared.error));
            ++failed;
            continue;
        }
        // The title comes from the file given, not from job.FileName. completeBaseName() drops
        // only the last suffix: "lake.v2.jpg" becomes "lake.v2". Since isSet() decides, --title ""
        // sends an empty title and not the file's name.
        job.Title = parser.isSet(title) ? parser.value(title) : QFileInfo(file).completeBaseName();
        // A new state for each photo, so that nothing remembered from the attempts for one is
        // applied to the next.
        TFlickrSendState state;
        const TFlickrSendResult result =
            SendWithRetries(*flickr, job, policy, state, nullptr, [&](int attempt, const QString &error) {
                ReportFailure(counter + QStringLiteral("%1; trying again (attempt %2 of 3)").arg(error).arg(attempt));
            });
        if (result.Found)
            ReportFailure(counter + QStringLiteral("Flickr's answer was lost, but the photo arrived; it was not "
                                                   "sent again."));
        // A photo without an id counts as failed, because both the set and the last line of the
        // output need the id.
        if (!result.Photo || result.Photo->Id().isEmpty()) {
            ReportFailure(counter + QStringLiteral("\"%1\" was not uploaded: %2")
                                        .arg(shownPath(file),
                                             result.Error.isEmpty() ? QStringLiteral("Flickr gave no photo id")
                                                                    : result.Error));
            ++failed;
            continue;
        }
        const QString id = result.Photo->Id();
        // The id is noted before the set is tried: if adding to the set fails, the photo is on
        // Flickr all the same and its id must appear in the list.
        ids << id;
        if (!parser.isSet(quiet))
            CliOut() << counter << OneLine(shownPath(file)) << QStringLiteral(" → photo ") << id << Qt::endl;
        // The table is kept across the loop, so a set created for the first photo can be found for
        // the later ones. The callback reports the failure and counts it; the upload itself
        // stands.
        if (parser.isSet(set))
            sets.AddPhoto(*flickr, id, {parser.value(set).trimmed()}, [&](const QString &name, const QString &error) {
                ReportFailure(counter + QStringLiteral("photo %1 was not added to the set \"%2\": %3")
                                            .arg(id, name, error));
                ++failed;
            });
    }
    // Printed with --quiet as well, and as an empty line when no photo arrived, so that a script
    // can rely on the last line being the ids.
    CliOut() << ids.join(u' ') << Qt::endl;
    return failed > 0 ? ExitSomeFailed : ExitOk;
}

// Prints one line per set, the id first: an id holds no tab, so a reader can split at the first
// one whatever the title contains.
int RunSets(const QStringList &arguments)
{
    const QString usage = QString::fromUtf8(SetsUsage);
    QCommandLineParser parser;
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help."));
    parser.addOption(help);
    if (!parser.parse(arguments))
        return UsageError(parser.errorText(), usage);
    if (parser.isSet(help)) {
        CliOut() << usage << Qt::endl;
        return ExitOk;
    }
    if (!parser.positionalArguments().isEmpty())
        return UsageError(QStringLiteral("sets takes no FILE."), usage);
    // Reading is enough to list sets, and without a policy argument the retry settings are not
    // copied.
    const std::unique_ptr<TFlickr> flickr = SignInLastAccount(false);
    if (!flickr)
        return ExitSomeFailed;
    TFlickrSetTable sets;
    try {
        sets.Load(*flickr);
    } catch (const std::exception &error) {
        ReportFailure(QStringLiteral("the sets could not be listed: %1").arg(QString::fromUtf8(error.what())));
        return ExitSomeFailed;
    }
    // OneLine escapes control characters in the title, so a line feed in it cannot break the list
    // of one set per line.
    for (const TFlickrSetEntry &entry : std::as_const(sets.Entries))
        CliOut() << entry.Id << '\t' << OneLine(entry.Title) << Qt::endl;
    return ExitOk;
}
