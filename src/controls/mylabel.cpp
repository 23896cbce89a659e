/*
 * Draws and sizes a text label that can also act as a clickable command. Setters whose value feeds
 * the measured size go through Changed(), which resizes an auto-sized label before repainting it;
 * purely visual ones just repaint. Mouse and key input ends in clicked(), hovering in FHot, and
 * paintEvent() turns the stored state into layers: background, icon, caption, focus frame.
 * AutoSizeFor() and PaintText() share TextFlags() and must agree on borders and margins, or an
 * auto-sized caption gets cut off. Centring relies on an event filter that WatchParent() keeps on
 * the current parent.
 */
#include "mylabel.h"

#include <QAccessible>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMetaMethod>
#include <QPainter>

#include "controls/labelaccessible.h"
#include "controls/roundedbox.h"
#include "controls/tcolor.h"

namespace {

// Grey of disabled text, whatever the font colour.
constexpr TColor DisabledTextColor = clMedGray;

// Icons without an alpha channel key out one colour, as bitmaps do.
QImage KeyOutColor(const QImage &image, const QColor &key)
{
    // In Format_ARGB32 a pixel is one QRgb, so a scan line can be edited as an array of them; a
    // keyed pixel becomes 0, fully transparent.
    QImage result = image.convertToFormat(QImage::Format_ARGB32);
    const QRgb keyRgb = key.rgb();
    for (int y = 0; y < result.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(result.scanLine(y));
        for (int x = 0; x < result.width(); ++x) {
            // QColor::rgb() returns an opaque value, so the pixel's alpha is forced to FF to
            // compare red, green and blue alone.
            if ((line[x] | 0xFF000000u) == keyRgb)
                line[x] = 0;
        }
    }
    return result;
}

// Fills this close to the house pink, or this dark, hide a pink frame.
constexpr int PinkDistance = 96;
// Compared with QColor::lightness(), which runs from 0 for black to 255 for white.
constexpr int DarkLightness = 128;
constexpr int FocusFrameWidth = 2;

bool HidesPinkFrame(const QColor &fill)
{
    // The distance sums the three channel differences: a fill 30 off in each channel scores 90 and
    // hides the frame, one 32 off scores 96 and passes this test.
    const QColor pink = TColorToQColor(clHousePink);
    const int distance = qAbs(fill.red() - pink.red()) + qAbs(fill.green() - pink.green())
        + qAbs(fill.blue() - pink.blue());
    return distance < PinkDistance || fill.lightness() < DarkLightness;
}

} // namespace

TMyLabel::TMyLabel(QWidget *parent)
    : QWidget(parent)
{
    // Plain text stays out of the Tab order until SetRole() makes the label a command.
    setFocusPolicy(Qt::NoFocus);
    InstallControlsAccessibility();
    // Only the family is set, so the size still follows the parent's font.
    QFont tahoma;
    tahoma.setFamily(QStringLiteral("Tahoma"));
    setFont(tahoma);
}

TMyLabel::~TMyLabel() = default;

void TMyLabel::SetCaption(const QString &caption)
{
    // Setting the same caption again causes neither a resize nor an accessibility event.
    if (caption == FCaption)
        return;
    FCaption = caption;
    Changed();
    // Status lines and counters change their captions; a screen reader hears of it.
    QAccessibleEvent event(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

void TMyLabel::SetFontColor(const QColor &color)
{
    FFontColor = color;
    update();
}

QColor TMyLabel::Color() const
{
    return FColor.isValid() ? FColor : palette().color(QPalette::Window);
}

// An invalid colour puts the label back to following the palette, as SetParentColor(true) does.
void TMyLabel::SetColor(const QColor &color)
{
    FColor = color;
    update();
}

// Turning the parent colour off freezes the window colour in force at that moment; a label that
// already has its own colour keeps it.
void TMyLabel::SetParentColor(bool parentColor)
{
    if (parentColor)
        FColor = QColor();
    else if (!FColor.isValid())
        FColor = palette().color(QPalette::Window);
    update();
}

// Alignment affects the size too, because ExtraWidth() counts the text margin twice for centred
// text. Vertical bits are masked off; they belong to SetLayout().
void TMyLabel::SetAlignment(Qt::Alignment horizontal)
{
    FAlignment = horizontal & Qt::AlignHorizontal_Mask;
    Changed();
}

void TMyLabel::SetLayout(Qt::Alignment vertical)
{
    FLayout = vertical & Qt::AlignVertical_Mask;
    update();
}

void TMyLabel::SetWordWrap(bool wordWrap)
{
    FWordWrap = wordWrap;
    Changed();
}

void TMyLabel::SetAutoSize(bool autoSize)
{
    FAutoSize = autoSize;
    Changed();
}

void TMyLabel::SetGlyph(const QImage &glyph)
{
    FGlyph = glyph;
    update();
}

void TMyLabel::SetGlyphInactive(const QImage &glyph)
{
    FGlyphInactive = glyph;
    update();
}

void TMyLabel::SetGlyphTranspMode(TTransparentMode mode)
{
    FGlyphTranspMode = mode;
    update();
}

void TMyLabel::SetGlyphTransparentColor(const QColor &color)
{
    FGlyphTransparentColor = color;
    update();
}

void TMyLabel::SetGlyphTransparent(bool transparent)
{
    FGlyphTransparent = transparent;
    update();
}

void TMyLabel::SetGlyphMargin(int margin)
{
    FGlyphMargin = margin;
    update();
}

void TMyLabel::SetBorderColor(const QColor &color)
{
    FBorderColor = color;
    update();
}

// The border is part of the measured size, so a new width must resize the label, while radius and
// style only change the painting.
void TMyLabel::SetBorderWidth(int width)
{
    FBorderWidth = qMax(0, width);
    Changed();
}

void TMyLabel::SetBorderRadius(int radius)
{
    FBorderRadius = qMax(0, radius);
    update();
}

void TMyLabel::SetBorderStyle(Qt::PenStyle style)
{
    FBorderStyle = style;
    update();
}

void TMyLabel::SetTextMargin(int margin)
{
    FTextMargin = margin;
    Changed();
}

void TMyLabel::SetPaddingBottom(int padding)
{
    FPaddingBottom = qMax(0, padding);
    update();
}

void TMyLabel::SetVMargin(int margin)
{
    FVMargin = margin;
    update();
}

void TMyLabel::SetTransparent(bool transparent)
{
    FTransparent = transparent;
    update();
}

// Switching centring off removes the parent's event filter and leaves the label where it stands.
void TMyLabel::SetCenterOnParent(bool center)
{
    FCenterOnParent = center;
    WatchParent();
    CenterInParent();
}

// An empty list clears the index but leaves the present caption on show; any other list shows its
// first entry at once.
void TMyLabel::SetCaptions(const QStringList &captions)
{
    FCaptions = captions;
    if (FCaptions.isEmpty())
        FCaptionIndex = -1;
    else
        SetCaptionIndex(0);
}

// An index outside the list selects nothing and keeps the caption as it is: with three captions 0
// to 2 are valid, and 3 sets FCaptionIndex to -1.
void TMyLabel::SetCaptionIndex(int index)
{
    if (index < 0 || index >= FCaptions.size()) {
        FCaptionIndex = -1;
        return;
    }
    FCaptionIndex = index;
    // Stored captions write a line break as a backslash followed by n.
    QString caption = FCaptions.at(index);
    caption.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
    SetCaption(caption);
}

void TMyLabel::SetDisabledColor(const QColor &color)
{
    FDisabledColor = color;
    update();
}

void TMyLabel::SetDisabledColorInUse(bool inUse)
{
    FDisabledColorInUse = inUse;
    update();
}

void TMyLabel::SetHotTrackColor(const QColor &color)
{
    FHotTrackColor = color;
    update();
}

void TMyLabel::SetHotTrackInUse(bool inUse)
{
    FHotTrackInUse = inUse;
    // FHot has to be cleared here, because OnMouseLeaveHandler() returns early while tracking is
    // off and would leave the label painted hot.
    if (!inUse)
        FHot = false;
    update();
}

void TMyLabel::SetHotTrackStyle(THotTrackStyle style)
{
    FHotTrackStyle = style;
    update();
}

void TMyLabel::SetRole(TLabelRole role)
{
    FRole = role;
    setFocusPolicy(IsCommand() ? Qt::StrongFocus : Qt::NoFocus);
    update();
}

void TMyLabel::SetChecked(bool checked)
{
    if (checked == FChecked)
        return;
    FChecked = checked;
    // This State marks which flags changed, not their new values, so checked is true here even
    // when the label has just been unchecked.
    QAccessible::State changed;
    changed.checked = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
}

QColor TMyLabel::FocusColor() const
{
    if (FFocusColor.isValid())
        return FFocusColor;
    // A transparent label does not paint Color(), so the fill is tested only when it is visible.
    if (!FTransparent && HidesPinkFrame(Color()))
        return FFontColor;
    return TColorToQColor(clHousePink);
}

void TMyLabel::SetFocusColor(const QColor &color)
{
    FFocusColor = color;
    update();
}

// Whoever listens to the clicks makes the label a command, so that every
// clickable label is reached by the keyboard without being listed anywhere.
void TMyLabel::connectNotify(const QMetaMethod &signal)
{
    // Only lrText is promoted, so a role chosen before connecting, such as lrLink, survives. Going
    // through SetRole() makes the focus policy follow.
    if (FRole == lrText && signal == QMetaMethod::fromSignal(&TMyLabel::clicked))
        SetRole(lrButton);
    QWidget::connectNotify(signal);
}

void TMyLabel::keyPressEvent(QKeyEvent *event)
{
    const bool activates = event->key() == Qt::Key_Space || event->key() == Qt::Key_Return
        || event->key() == Qt::Key_Enter;
    // Enter on the numeric keypad arrives with KeypadModifier set, hence the exception. With
    // another modifier, as in Ctrl+Enter, the key goes to the base class.
    if (!IsCommand() || !activates || event->modifiers() & ~Qt::KeypadModifier) {
        QWidget::keyPressEvent(event);
        return;
    }
    // Repeats of a held key are accepted too, so they do not travel on to the parent, but they
    // emit nothing.
    event->accept();
    if (!event->isAutoRepeat())
        emit clicked();
}

void TMyLabel::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    update();
}

void TMyLabel::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    update();
}

// The text is laid out from the top whatever FLayout says; PaintText() shifts the whole rectangle
// instead. TextShowMnemonic makes an ampersand underline the next character, so a literal one must
// be doubled in the caption.
int TMyLabel::TextFlags() const
{
    int flags = Qt::TextExpandTabs | Qt::TextShowMnemonic | Qt::AlignTop | int(FAlignment);
    if (FWordWrap)
        flags |= Qt::TextWordWrap;
    return flags;
}

// Left and right aligned text has the margin on one side, centred text on both. With border 1 and
// margin 8 this gives 10, or 18 when centred.
int TMyLabel::ExtraWidth() const
{
    int extra = 2 * FBorderWidth + FTextMargin;
    if (FAlignment & Qt::AlignHCenter)
        extra += FTextMargin;
    return extra;
}

QSize TMyLabel::AutoSizeFor(int availableTextWidth) const
{
    // An empty caption is measured as one space, so the label keeps a line's height.
    const QString text = FCaption.isEmpty() ? QStringLiteral(" ") : FCaption;
    const QFontMetrics metrics(font());
    const int flags = (TextFlags() & ~int(Qt::AlignHorizontal_Mask)) | Qt::AlignLeft;
    // Wrapped text is measured in a column of the given width, at least 1, with a height too large
    // to matter. Without wrapping, only line breaks in the caption start a new line.
    const QRect bounds = FWordWrap
        ? metrics.boundingRect(QRect(0, 0, qMax(1, availableTextWidth), 0xFFFFFF), flags, text)
        : metrics.boundingRect(QRect(), flags, text);
    QSize size = bounds.size();
    // An empty caption gets no borders or margins, just the extent of the space. Left-aligned text
    // of 40 by 13 with border 1 and margin 8 becomes 50 by 31.
    if (!FCaption.isEmpty()) {
        size.rwidth() += ExtraWidth();
        size.rheight() += 2 * FTextMargin + 2 * FBorderWidth;
    }
    return size;
}

QSize TMyLabel::sizeHint() const
{
    // A word-wrapped label is measured at its current width, so its hint changes as it is resized.
    return AutoSizeFor(width() - ExtraWidth());
}

void TMyLabel::AdjustBounds()
{
    if (!FAutoSize)
        return;
    const QSize size = AutoSizeFor(width() - ExtraWidth());
    // For example, a right-aligned label at x 100 that shrinks from 80 to 50 wide moves to x 130,
    // and its right edge stays at 180.
    int left = x();
    // A right-aligned label keeps its right edge.
    if (FAlignment & Qt::AlignRight)
        left += width() - size.width();
    setGeometry(left, y(), size.width(), size.height());
    updateGeometry();
}

void TMyLabel::Changed()
{
    AdjustBounds();
    // Needed although AdjustBounds() calls it too: that method returns early without AutoSize, and
    // a layout must still learn that the size hint changed.
    updateGeometry();
    update();
}

void TMyLabel::OnMouseEnterHandler()
{
    FHot = FHotTrackInUse;
    if (FHot)
        update();
}

void TMyLabel::OnMouseLeaveHandler()
{
    if (!FHotTrackInUse)
        return;
    FHot = false;
    update();
}

void TMyLabel::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    OnMouseEnterHandler();
}

void TMyLabel::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    OnMouseLeaveHandler();
}

void TMyLabel::mousePressEvent(QMouseEvent *event)
{
    FClick.Press(event);
    QWidget::mousePressEvent(event);
}

void TMyLabel::mouseReleaseEvent(QMouseEvent *event)
{
    // The click is decided before the base class sees the event but emitted last, so no member is
    // used after a slot has run.
    const bool click = FClick.Release(event, rect());
    QWidget::mouseReleaseEvent(event);
    if (click)
        emit clicked();
}

void TMyLabel::changeEvent(QEvent *event)
{
    // A new font changes the text extent and so needs Changed(). The enabled state and the palette
    // affect only the painting.
    switch (event->type()) {
    case QEvent::FontChange:
        Changed();
        break;
    case QEvent::EnabledChange:
    case QEvent::PaletteChange:
        update();
        break;
    case QEvent::ParentChange:
        // The filter has to move to the new parent, or a centred label would go on reacting to the
        // old one's resizes.
        WatchParent();
        CenterInParent();
        break;
    default:
        break;
    }
    QWidget::changeEvent(event);
}

void TMyLabel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The centred position depends on the label's own size as well; AdjustBounds() arrives here
    // through setGeometry(). CenterInParent() only moves the label, so this does not recurse.
    CenterInParent();
}

bool TMyLabel::eventFilter(QObject *watched, QEvent *event)
{
    // The parent already has its new size when this event arrives. The event is only observed and
    // still reaches the parent.
    if (watched == FWatchedParent && event->type() == QEvent::Resize)
        CenterInParent();
    return QWidget::eventFilter(watched, event);
}

void TMyLabel::WatchParent()
{
    // Only a centred label needs to hear of its parent's resizes.
    QWidget *target = FCenterOnParent ? parentWidget() : nullptr;
    if (FWatchedParent == target)
        return;
    if (FWatchedParent)
        FWatchedParent->removeEventFilter(this);
    FWatchedParent = target;
    if (FWatchedParent)
        FWatchedParent->installEventFilter(this);
}

void TMyLabel::CenterInParent()
{
    if (!FCenterOnParent || !parentWidget())
        return;
    const QWidget *parent = parentWidget();
    // The label sits one pixel right of and below the computed centre: 50 wide in a parent of 200
    // gives x 76. A label larger than its parent gets a negative position and overhangs on both
    // sides.
    move((parent->width() - width()) / 2 + 1, (parent->height() - height()) / 2 + 1);
}

// Removes an underline from the label's font while it is disabled, or while it is hot with htsText
// or htsUnderline; htsBack leaves the font alone.
QFont TMyLabel::PaintFont() const
{
    QFont f = font();
    if (!isEnabled() || (FHot && FHotTrackStyle != htsBack))
        f.setUnderline(false);
    return f;
}

// Being disabled wins over hot tracking, and only htsText changes the colour of the text; htsBack
// shows in PaintBackground() instead.
QColor TMyLabel::PaintFontColor() const
{
    if (!isEnabled())
        return TColorToQColor(DisabledTextColor);
    if (FHot && FHotTrackStyle == htsText)
        return FHotTrackColor;
    return FFontColor;
}

// A disabled label without an inactive icon falls back to the normal one.
QImage TMyLabel::PaintGlyph() const
{
    if (!isEnabled() && !FGlyphInactive.isNull())
        return FGlyphInactive;
    return FGlyph;
}

void TMyLabel::PaintBackground(QPainter &painter, const QRect &r) const
{
    const bool hotBack = FHot && isEnabled() && FHotTrackStyle == htsBack;
    QColor fill = (!isEnabled() && FDisabledColorInUse) ? FDisabledColor : Color();
    QColor penColor = FBorderWidth != 0 ? FBorderColor : Color();
    if (hotBack) {
        fill = FHotTrackColor;
        if (FBorderWidth == 0)
            penColor = FHotTrackColor;
    }
    // A zero width still outlines one pixel, in the fill colour, like a cosmetic
    // pen; the outline's outer edge lies on the control's edge.
    const int c = FBorderWidth / 2;
    // FTransparent drops only the fill; the outline is still requested.
    PaintRoundedBox(painter, QRectF(r).adjusted(c, c, -c, -c), FBorderRadius,
                    FTransparent ? QBrush(Qt::NoBrush) : QBrush(fill), penColor, qMax(1, FBorderWidth), FBorderStyle);
}

void TMyLabel::PaintGlyph(QPainter &painter, const QRect &r) const
{
    QImage glyph = PaintGlyph();
    if (glyph.isNull())
        return;
    // In a label of 120 by 40 a 16 pixel high icon gets y 12 and, with a negative FGlyphMargin, x
    // 120 * 12 / 40 = 36.
    const int y = (r.height() - glyph.height()) / 2;
    // Without a margin the icon's left gap is its top gap scaled by the aspect ratio.
    const int x = FGlyphMargin >= 0 ? FGlyphMargin : (r.height() > 0 ? r.width() * y / r.height() : 0);
    // In tmAuto mode the bottom left pixel supplies the key colour, so that corner of the icon
    // must be background.
    if (FGlyphTransparent && !glyph.hasAlphaChannel()) {
        const QColor key = FGlyphTranspMode == tmAuto ? glyph.pixelColor(0, glyph.height() - 1)
                                                       : FGlyphTransparentColor;
        glyph = KeyOutColor(glyph, key);
    }
    painter.drawImage(x, y, glyph);
}

void TMyLabel::PaintText(QPainter &painter, const QRect &r) const
{
    int left = r.left();
    // QRect::right() is the last pixel inside, so one is added to get an exclusive edge. The
    // margins applied below must match ExtraWidth().
    int right = r.right() + 1;
    if (FAlignment & Qt::AlignRight) {
        right -= FTextMargin;
    } else if (FAlignment & Qt::AlignHCenter) {
        left += FTextMargin;
        right -= FTextMargin;
    } else {
        left += FTextMargin;
    }
    left += FBorderWidth;
    right -= FBorderWidth;
    const int top = r.top() + FBorderWidth;
    QRect t(left, top, right - left, r.bottom() + 1 - top);

    const QFont font = PaintFont();
    const QFontMetrics metrics(font);
    const int flags = TextFlags();
    // Top layout needs no shift. For the others the text height is measured at the real column
    // width, so that wrapped lines count.
    if (FLayout & (Qt::AlignVCenter | Qt::AlignBottom)) {
        const QString measured = FCaption.isEmpty() ? QStringLiteral(" ") : FCaption;
        const QRect calc = metrics.boundingRect(QRect(t.left(), t.top(), qMax(1, t.width()), 0xFFFFFF),
                                                (flags & ~int(Qt::AlignHorizontal_Mask)) | Qt::AlignLeft,
                                                measured);
        const int bottom = t.top() + calc.height();
        // Here bottom includes the top border, which balances the one at the foot. With height 31,
        // border 1 and text 13 high, t is 30 high and bottom is 14: centring shifts by 8 to y 9,
        // bottom layout by 16 to y 17, ending just above the border.
        const int shift = (FLayout & Qt::AlignBottom) ? t.height() - bottom : (t.height() - bottom) / 2;
        t.translate(0, shift);
    }
    t.translate(0, FVMargin);

    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setClipRect(t);
    painter.setFont(font);
    painter.setPen(PaintFontColor());
    painter.setBrush(Qt::NoBrush);
    painter.drawText(t, flags, FCaption);
    // Clipping ends here because the focus frame, painted next with the same painter, runs along
    // the label's edge outside the text area.
    painter.setClipping(false);
}

// Inside the label, so that a label flush against its neighbours still shows
// it whole; dashed, so that it never reads as the label's own border.
void TMyLabel::PaintFocusFrame(QPainter &painter, const QRect &r) const
{
    QPen pen(FocusColor(), FocusFrameWidth, Qt::DotLine);
    pen.setCapStyle(Qt::FlatCap);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // A pen is centred on its path, so insetting by half its width keeps the whole frame inside
    // the label.
    const qreal inset = FocusFrameWidth / 2.0;
    const qreal radius = FBorderRadius / 2.0;
    painter.drawRoundedRect(QRectF(r).adjusted(inset, inset, -inset, -inset), radius, radius);
}

void TMyLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QRect r = rect();
    // The bottom padding is cut off before anything is painted, so the layers share one reduced
    // rectangle and the strip stays empty.
    r.setHeight(qMax(0, r.height() - FPaddingBottom));
    PaintBackground(painter, r);
    PaintGlyph(painter, r);
    PaintText(painter, r);
    if (hasFocus() && IsCommand())
        PaintFocusFrame(painter, r);
}
