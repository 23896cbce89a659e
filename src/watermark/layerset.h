#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

#include "batch/rights.h"
#include "watermark/wtminfo.h"

class TWTMEngine;

// Layer sets as JSON files: {"layers": [ {...}, ... ]}. Each layer has
// "kind" ("text", "image", "tiled-text", "tiled-image") and optionally
// "text", "image" (a picture path, relative to the file's folder unless
// absolute), "size" (10-200, default 50), "opacity" (0-254, default 77),
// "repeat" (0-100, default 50), "angle" (-180 to 180 degrees, counter-clockwise, default 0), "align" ("NS", "TL" ... "BR", default
// "MC"), "basis" ("area", "short-edge", "width"; default "area"), "margin"
// (untiled kinds, 0-25 % of the short edge; default the kind's own margins),
// "visible" (default true) and "preset": a built-in preset's name or
// an object with the preset-file keys, missing keys taking the preset file's
// defaults. Unknown keys and values out of range are errors. Beside
// "layers", an optional "rights" object (see RightsToJson) carries the
// rights written into the results, so that a template keeps them.

// Parses a layer set; on error returns false with a message that names the
// file and the layer. Picture paths come back absolute and must exist.
// `rights`, when given, gets the set's rights, or none when it has none.
bool ParseLayerSet(const QByteArray &json, const QString &fileName, QList<TWTMInfo> &layers, QString &error,
                   std::optional<TRights> *rights = nullptr);
bool ReadLayerSet(const QString &fileName, QList<TWTMInfo> &layers, QString &error,
                  std::optional<TRights> *rights = nullptr);

// Rights that are empty are left out.
QByteArray LayerSetToJson(const QList<TWTMInfo> &layers, const QString &fileName, const TRights &rights = {});
bool WriteLayerSet(const QString &fileName, const QList<TWTMInfo> &layers, QString &error,
                   const TRights &rights = {});

// Gives every layer its overlay objects in the engine and loads the
// pictures of picture layers; an unreadable picture is an error naming the
// layer.
bool AttachLayerSet(TWTMEngine &engine, QList<TWTMInfo> &layers, const QString &fileName, QString &error);

// One warning for each text layer whose FontName is not installed, naming
// the face its text is drawn with instead.
QStringList LayerSetFontWarnings(const QList<TWTMInfo> &layers, const QString &fileName);

// One warning for each unknown field name in a text layer's text (it is
// drawn as written), each name once however many layers use it.
QStringList LayerSetFieldWarnings(const QList<TWTMInfo> &layers, const QString &fileName);
