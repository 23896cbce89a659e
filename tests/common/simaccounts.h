#pragma once

#include <QByteArray>
#include <QString>

// Keys and accounts of tests/data/flickr/default.json, the simulator's
// default state, for the test programs that talk to it.
inline const QString ApiKey = QStringLiteral("5f2a9c41d07b3e6f8a1c2d4e6b8f0a13");
inline const QString Secret = QStringLiteral("9d3b7e1f4a6c2e80");
inline const QString AnnaNSID = QStringLiteral("35468159852@N01");
inline const QString WriteToken = QStringLiteral("72157600000000001-a1b2c3d4e5f60718");
inline const QString ReadToken = QStringLiteral("72157600000000002-b2c3d4e5f6071829");
inline const QString DeleteToken = QStringLiteral("72157600000000003-c3d4e5f60718293a");
// The OAuth token secrets of those tokens (the simulator signs in with OAuth by default).
inline const QString WriteTokenSecret = QStringLiteral("1a2b3c4d5e6f7081");
inline const QString ReadTokenSecret = QStringLiteral("2b3c4d5e6f708192");
inline const QString DeleteTokenSecret = QStringLiteral("3c4d5e6f708192a3");
inline const QString BrunoFreeToken = QStringLiteral("72157600000000004-d4e5f60718293a4b");
inline const QString BrunoFreeTokenSecret = QStringLiteral("4d5e6f708192a3b4");

// The account of tests/data/flickr/import-listing.json that has no photos.
inline const QString EmptyAccountToken = QStringLiteral("72157600000000031-e5f60718293a4b5c");
inline const QString EmptyAccountTokenSecret = QStringLiteral("5e6f708192a3b4c6");

// Accounts of tests/data/flickr/today.json (OAuth tokens with their secrets).
inline const QString BrunoNSID = QStringLiteral("48213370014@N01");
inline const QString TodayAnnaToken = QStringLiteral("72157600000000011-0a1b2c3d4e5f6071");
inline const QString TodayAnnaSecret = QStringLiteral("5e6f708192a3b4c5");
inline const QString TodayAnnaReadToken = QStringLiteral("72157600000000012-1b2c3d4e5f607182");
inline const QString TodayAnnaReadSecret = QStringLiteral("6f708192a3b4c5d6");
inline const QString TodayBrunoToken = QStringLiteral("72157600000000014-2c3d4e5f60718293");
inline const QString TodayBrunoSecret = QStringLiteral("708192a3b4c5d6e7");

// A section of users.ini for an account, its token in the clear as an older
// version stored it (the account list protects it at its next save).
inline QByteArray UserSection(const QString &nsid, const QString &name, const QString &token, const QString &secret)
{
    return QStringLiteral("[USER%1]\nDisplayName=%2\nToken=%3\nFullName=\nNSID=%1\nPerms=write\nTokenSecret=%4\n")
        .arg(nsid, name, token, secret)
        .toUtf8();
}
