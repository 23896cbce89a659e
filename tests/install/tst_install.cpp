/*
 * Installs the built tree into a temporary directory with CMake and checks what a user would get:
 * the files, their desktop and catalogue data, the manual pages, and the programs started from
 * there. The staged tree is made once, before the tests, and the tests after it only read it.
 * External tools do most of the judging; each is started through one blocking helper that hands
 * back exit code and output. The Debian package is built separately from the build directory and
 * held against the same file list as the staged tree.
 */
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "buildinfo.h"
#include "common/testfiles.h"
#include "common/testmain.h"

namespace {

// What a finished program left behind. The exit code stays -1 unless the program ended normally,
// so a check for 0 also catches one that did not start, crashed or ran out of time.
struct Run
{
    int exitCode = -1;
    QString out;
    QString err;
};

// Blocks until the program ends, for at most four minutes, since installing and packaging can
// outlast the 30 seconds QProcess waits by default. On failure the output is dropped and err says
// why, so callers can print err whatever went wrong.
Run run(const QString &program, const QStringList &arguments,
        const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    Run result;
    if (!process.waitForFinished(240'000) || process.exitStatus() != QProcess::NormalExit) {
        result.err = program + QStringLiteral(" did not finish: ") + process.errorString();
        return result;
    }
    result.exitCode = process.exitCode();
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

// Looks the program up in PATH. A missing one gives an empty path and a warning; the callers check
// for the empty path and fail rather than skip.
QString tool(const QString &name)
{
    const QString path = QStandardPaths::findExecutable(name);
    if (path.isEmpty())
        qWarning("%s is missing: scripts/setup-deps installs it", qPrintable(name));
    return path;
}

// The id names the desktop entry, the metainfo and the icons, and is also the value expected after
// Icon= in the desktop entry.
QString appId()
{
    return QString::fromLatin1(OmbrelleAppId);
}

// Every file an install puts under the prefix.
QStringList installedFiles()
{
    // Paths are relative, without a leading slash, because they are joined to the stage's usr/ as
    // well as to the package's ./usr/. Their form matters to installsEveryFile: bin/ marks a
    // program, and the fourth part of a PNG's path is its size.
    const QString id = appId();
    return {QStringLiteral("bin/ombrelle"),
            QStringLiteral("bin/ombrelle-cli"),
            QStringLiteral("share/applications/%1.desktop").arg(id),
            QStringLiteral("share/metainfo/%1.metainfo.xml").arg(id),
            QStringLiteral("share/icons/hicolor/scalable/apps/%1.svg").arg(id),
            QStringLiteral("share/icons/hicolor/48x48/apps/%1.png").arg(id),
            QStringLiteral("share/icons/hicolor/128x128/apps/%1.png").arg(id),
            QStringLiteral("share/icons/hicolor/256x256/apps/%1.png").arg(id),
            QStringLiteral("share/man/man1/ombrelle.1.gz"),
            QStringLiteral("share/man/man1/ombrelle-cli.1.gz"),
            QStringLiteral("share/doc/ombrelle-pro/README.md"),
            QStringLiteral("share/doc/ombrelle-pro/LICENSE"),
            QStringLiteral("share/doc/ombrelle-pro/copyright"),
            QStringLiteral("share/doc/ombrelle-pro/changelog.gz")};
}

} // namespace

// Qt Test runs initTestCase before any selected test, so each test can also be run alone. If the
// install fails there, the others are not run.
class TestInstall : public QObject
{
    Q_OBJECT

private:
    // Holds the staged tree for the whole run; the directory is deleted with the test object.
    QTemporaryDir FStage;
    // Turns bin/ombrelle into usr/bin/ombrelle below the stage.
    QString prefixed(const QString &relative) const { return FStage.filePath(QStringLiteral("usr/") + relative); }

private slots:
    // A staged install, as a package build does it.
    void initTestCase()
    {
        // Must come before the install: without a directory the path would be empty, and an empty
        // DESTDIR would send the files to the real /usr.
        QVERIFY(FStage.isValid());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // CMake puts DESTDIR in front of the prefix, so files land in the stage's usr/ while the
        // install itself still works with /usr as prefix.
        environment.insert(QStringLiteral("DESTDIR"), FStage.path());
        const Run install = run(QStringLiteral(OMBRELLE_CMAKE),
                                {QStringLiteral("--install"), QStringLiteral(OMBRELLE_BINARY_DIR),
                                 QStringLiteral("--prefix"), QStringLiteral("/usr")},
                                environment);
        QVERIFY2(install.exitCode == 0, qPrintable(install.err));
    }

    void installsEveryFile_data()
    {
        QTest::addColumn<QString>("file");
        for (const QString &file : installedFiles())
            QTest::newRow(qPrintable(file)) << file;
    }

    void installsEveryFile()
    {
        QFETCH(QString, file);
        const QFileInfo info(prefixed(file));
        QVERIFY2(info.isFile(), qPrintable(info.filePath()));
        QVERIFY(info.size() > 0);
        if (file.startsWith(QLatin1String("bin/")))
            QVERIFY(info.isExecutable());
        if (file.endsWith(QLatin1String(".png"))) {
            // For share/icons/hicolor/48x48/apps/ the parts count from 0, so part 3 is 48x48. The
            // picture must really have that size; one that cannot be read gives 0x0 and fails too.
            const QString size = file.section(u'/', 3, 3);
            const QImage icon(info.filePath());
            QCOMPARE(QStringLiteral("%1x%2").arg(icon.width()).arg(icon.height()), size);
        }
    }

    void desktopEntryIsValid()
    {
        const QString validator = tool(QStringLiteral("desktop-file-validate"));
        QVERIFY(!validator.isEmpty());
        const QString entry = prefixed(QStringLiteral("share/applications/%1.desktop").arg(appId()));
        const Run check = run(validator, {entry});
        // Any output fails as well, so a remark that leaves the exit code at 0 is not passed over.
        QVERIFY2(check.exitCode == 0 && check.out.isEmpty() && check.err.isEmpty(),
                 qPrintable(check.out + check.err));
        const QByteArray text = ReadFile(entry);
        // The newlines on both sides make this a whole-line match: Exec=ombrelle with an argument
        // after it would fail.
        QVERIFY(text.contains("\nExec=ombrelle\n"));
        QVERIFY(text.contains("\nIcon=" + appId().toLatin1() + '\n'));
    }

    void metainfoIsValid()
    {
        const QString validator = tool(QStringLiteral("appstreamcli"));
        QVERIFY(!validator.isEmpty());
        const QString metainfo = prefixed(QStringLiteral("share/metainfo/%1.metainfo.xml").arg(appId()));
        // Without network access the result does not depend on whether linked pages can be
        // reached.
        const Run check = run(validator, {QStringLiteral("validate"), QStringLiteral("--no-net"), metainfo});
        QVERIFY2(check.exitCode == 0, qPrintable(check.out + check.err));
        const QString text = QString::fromUtf8(ReadFile(metainfo));
        // The closing quote keeps 1.2 from matching 1.20, while further attributes may follow it.
        QVERIFY(text.contains(QStringLiteral("<release version=\"%1\"").arg(QLatin1String(OmbrelleVersion))));
        QVERIFY(text.contains(QLatin1String("<binary>ombrelle-cli</binary>")));
        QVERIFY(text.contains(QLatin1String("<project_license>GPL-3.0-or-later</project_license>")));
    }

    void manPageRendersCleanly_data()
    {
        QTest::addColumn<QString>("page");
        QTest::newRow("ombrelle") << QStringLiteral("ombrelle");
        QTest::newRow("ombrelle-cli") << QStringLiteral("ombrelle-cli");
    }

    void manPageRendersCleanly()
    {
        QFETCH(QString, page);
        const QString man = tool(QStringLiteral("man"));
        QVERIFY(!man.isEmpty());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // A fixed width and cat as pager keep the output independent of the terminal and stop man
        // from waiting for a key.
        environment.insert(QStringLiteral("MANWIDTH"), QStringLiteral("80"));
        environment.insert(QStringLiteral("MANPAGER"), QStringLiteral("cat"));
        // The -l option reads the staged file itself instead of searching the system's manual
        // pages. With --warnings, formatting problems go to stderr, which must stay empty.
        const Run render = run(man,
                               {QStringLiteral("--warnings"), QStringLiteral("-l"),
                                prefixed(QStringLiteral("share/man/man1/%1.1.gz").arg(page))},
                               environment);
        QVERIFY2(render.exitCode == 0 && render.err.isEmpty(), qPrintable(render.err));
        QVERIFY(render.out.contains(QLatin1String("SYNOPSIS")));
        QVERIFY(render.out.contains(QStringLiteral("Ombrelle Pro %1").arg(QLatin1String(OmbrelleVersion))));
    }

    // Both answer without a display, as over ssh or in a packaging script.
    void programsPrintTheVersion_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("expected");
        const QString version = QLatin1String(OmbrelleVersion);
        QTest::newRow("ombrelle") << QStringLiteral("ombrelle") << QStringLiteral("Ombrelle Pro ") + version;
        QTest::newRow("ombrelle-cli") << QStringLiteral("ombrelle-cli") << QStringLiteral("ombrelle-cli ") + version;
    }

    void programsPrintTheVersion()
    {
        QFETCH(QString, program);
        QFETCH(QString, expected);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        // An inherited platform such as offscreen would let a window program start without a
        // display and hide that it needs one.
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        const Run version = run(prefixed(QStringLiteral("bin/") + program), {QStringLiteral("--version")}, environment);
        QCOMPARE(version.exitCode, 0);
        QCOMPARE(version.out.trimmed(), expected);
        QCOMPARE(version.err, QString());
    }

    void windowProgramPrintsHelpWithoutDisplay()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        const Run help = run(prefixed(QStringLiteral("bin/ombrelle")), {QStringLiteral("--help")}, environment);
        QCOMPARE(help.exitCode, 0);
        QVERIFY2(help.out.contains(QLatin1String("Usage: ")) && help.out.contains(QLatin1String("--version")),
                 qPrintable(help.out));
        // The unknown option must win over --help. A crash also gives a nonzero code here (-1), so
        // the check that the message names the option is what proves a proper refusal.
        const Run wrong = run(prefixed(QStringLiteral("bin/ombrelle")), {QStringLiteral("--help"), QStringLiteral("--bogus")},
                              environment);
        QVERIFY(wrong.exitCode != 0);
        QVERIFY2(wrong.err.contains(QLatin1String("bogus")), qPrintable(wrong.err));
    }

    // The Debian package holds the same files and asks for what the
    // programs load at run time besides their linked libraries.
    void debianPackageHoldsEveryFile()
    {
        // A fresh directory, so the single .deb found below can only come from this run.
        QTemporaryDir packageDir;
        QVERIFY(packageDir.isValid());
        const Run pack = run(QStringLiteral(OMBRELLE_CPACK),
                             {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("-B"), packageDir.path(),
                              QStringLiteral("--config"), QStringLiteral(OMBRELLE_BINARY_DIR "/CPackConfig.cmake")});
        QVERIFY2(pack.exitCode == 0, qPrintable(pack.out + pack.err));
        const QStringList debs = QDir(packageDir.path()).entryList({QStringLiteral("*.deb")}, QDir::Files);
        QCOMPARE(debs.size(), 1);
        QVERIFY2(debs.first().startsWith(QStringLiteral("ombrelle-pro_%1").arg(QLatin1String(OmbrelleVersion))),
                 qPrintable(debs.first()));
        const QString deb = QDir(packageDir.path()).filePath(debs.first());

        const Run contents = run(QStringLiteral("dpkg-deb"), {QStringLiteral("--contents"), deb});
        QCOMPARE(contents.exitCode, 0);
        // The leading space and the newline enclose the whole path; otherwise bin/ombrelle would
        // be satisfied by bin/ombrelle-cli.
        for (const QString &file : installedFiles())
            QVERIFY2(contents.out.contains(QStringLiteral(" ./usr/") + file + u'\n'), qPrintable(file));

        const Run depends = run(QStringLiteral("dpkg-deb"), {QStringLiteral("--field"), deb, QStringLiteral("Depends")});
        QCOMPARE(depends.exitCode, 0);
        // Each name must stand at the start or after a comma and end at a space, a comma or the
        // end: "libc6 (>= 2.34)" matches libc6, "libc6-dev" does not.
        for (const char *package : {"fonts-wine", "libvips42", "libqt6widgets6", "libexiv2-27", "libc6"})
            QVERIFY2(depends.out.contains(QRegularExpression(QStringLiteral("(^|, )%1( |,|$)").arg(QLatin1String(package)))),
                     qPrintable(depends.out));

        // Debian's own checker finds nothing to complain about, but the
        // placeholder maintainer address (package and changelog) a packager
        // replaces with -DOMBRELLE_MAINTAINER.
        const QString lintian = QStandardPaths::findExecutable(QStringLiteral("lintian"));
        // Unlike the other tools this one is optional. The checks above have already passed by
        // now; only the policy check is left out.
        if (lintian.isEmpty())
            QSKIP("lintian is not installed; the package was not checked against Debian policy");
        const Run checked = run(lintian, {QStringLiteral("--suppress-tags"),
                                          QStringLiteral("bogus-mail-host,bogus-mail-host-in-debian-changelog"), deb});
        // Multiline matching lets ^ find an error or warning on any line, not just the first. The
        // lines are searched besides the exit code because warnings alone need not change it.
        QVERIFY2(checked.exitCode == 0 && !checked.out.contains(QRegularExpression(QStringLiteral("^[EW]: "),
                                                                                   QRegularExpression::MultilineOption)),
                 qPrintable(checked.out + checked.err));
    }
};

// No window is opened here, and QImage reads the icons without a GUI application, so
// QCoreApplication is enough.
OMBRELLE_TEST_MAIN(TestInstall, QCoreApplication)
#include "tst_install.moc"
