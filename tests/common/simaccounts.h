#pragma once

#include <QString>

// Keys and accounts of tests/data/flickr/default.json, the simulator's
// default state, for the test programs that talk to it.
inline const QString ApiKey = QStringLiteral("5f2a9c41d07b3e6f8a1c2d4e6b8f0a13");
inline const QString Secret = QStringLiteral("9d3b7e1f4a6c2e80");
inline const QString AnnaNSID = QStringLiteral("35468159852@N01");
inline const QString WriteToken = QStringLiteral("72157600000000001-a1b2c3d4e5f60718");
inline const QString ReadToken = QStringLiteral("72157600000000002-b2c3d4e5f6071829");
inline const QString DeleteToken = QStringLiteral("72157600000000003-c3d4e5f60718293a");
