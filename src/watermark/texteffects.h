#pragma once

#include <QImage>
#include <QPainterPath>

#include "platform/overlay/alphabitmap.h"
#include "watermark/txtpreset.h"

// How far the preset's shadow and outline reach beyond the letters, in
// pixels of the rendered text; 0 without effects.
int TextEffectReach(const TTxtPreset &preset);

// Lays the shadow, then the outline, then the letters over `planes`, which
// hold the box already. Shadow and outline are laid over the box; the
// letters replace what is under them as letters always did (their alpha is
// FontOpacity, their edges blend), so the text with its effects is one
// picture. `letters` is the outline of the text and `coverage` (Alpha8, the
// planes' size) its antialiased letters as drawn. False when out of memory.
bool ComposeTextWithEffects(AlphaBitmap &planes, const TTxtPreset &preset, const QPainterPath &letters,
                            const QImage &coverage);
