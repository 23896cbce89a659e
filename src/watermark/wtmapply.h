#pragma once

#include <QList>

#include "platform/imaging/imagefile.h"

class TWTMEngine;
struct TWTMInfo;

// The file Apply writes for a working copy: its name with ".jpg", or the
// extension of `format` when another is asked for (the command line's
// --format).
QString AppliedFileName(const QString &workFile, const QByteArray &format = "jpeg");

// Loads a batch photo's CurFile under the layers and lays every visible
// layer out for it (hand-placed positions included). The photo's format, as
// found in its content, goes to `format`.
Imaging::Status PreviewBatchPhoto(TWTMEngine &engine, int id, const QList<TWTMInfo *> &layers,
                                  QByteArray *format = nullptr);

// The Apply step for one photo of the engine's batch: lays the layers out
// for it, burns the visible ones in and writes the result as JPEG to the
// working copy's name with ".jpg", which becomes WorkFile and CurFile. A
// JPEG keeps the quality estimated from its own file, anything else gets 75;
// a `quality` of 1-100 replaces either. When the photo cannot be read or
// written, the item keeps its files.
// A `format` other than "jpeg" writes that format instead, at `quality` or
// its own default.
Imaging::Status ApplyLayersToPhoto(TWTMEngine &engine, int id, const QList<TWTMInfo *> &layers,
                                   int quality = -1, const QByteArray &format = "jpeg");

// The same Apply step, for runs that need not hold the photo afterwards
// (the command line, the watermark page's Apply). A JPEG saved at its own
// quality (no `quality` given) that is stored upright and whose layers
// touch only a small part of it (a corner text, a logo) keeps its tables
// and every block no layer touches, re-encoding only the touched ones. Any other colour JPEG is
// burned band by band as it streams from its file to the new one, never
// held whole, and written as the whole way above writes it, byte for byte;
// other photos go the whole way. `burned`, when given, sees every band of
// a photo burned band by band, after the layers are burned in, in order. A
// photo that went the whole way is left in the engine; after the other
// ways the engine holds its size alone. A `format` other than "jpeg" goes
// the whole way.
Imaging::Status ApplyLayersToPhotoFile(TWTMEngine &engine, int id, const QList<TWTMInfo *> &layers,
                                       int quality = -1, const Imaging::RowBandEdit &burned = {},
                                       const QByteArray &format = "jpeg");
