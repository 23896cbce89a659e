#pragma once

#include <QList>

#include "platform/imaging/imagefile.h"

class TWTMEngine;
struct TWTMInfo;

// The file Apply writes for a working copy: its name with ".jpg".
QString AppliedFileName(const QString &workFile);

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
Imaging::Status ApplyLayersToPhoto(TWTMEngine &engine, int id, const QList<TWTMInfo *> &layers,
                                   int quality = -1);

// The same Apply step, for runs that do not show the photo afterwards (the
// command line): a colour JPEG is burned band by band as it streams from its
// file to the new one, never held whole; other photos go the way above. The
// file written is the same, byte for byte. `burned`, when given, sees every
// band of a streamed photo after the layers are burned in, in order; a photo
// that went the whole way is left in the engine instead.
Imaging::Status ApplyLayersToPhotoFile(TWTMEngine &engine, int id, const QList<TWTMInfo *> &layers,
                                       int quality = -1, const Imaging::RowBandEdit &burned = {});
