#include "mylabel.h"

#include <QEnterEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

#include "controls/tcolor.h"

namespace {

// Grey of disabled text, whatever the font colour.
const TColor DisabledTextColor = clMedGray;

// Icons without an alpha channel key out one colour, as bitmaps do.
QImage KeyOutColor(const QImage &image, const QColor &key)
{
    QImage result = image.convertToFormat(QImage::Format_ARGB32);
    const QRgb keyRgb = key.rgb();
    for (int y = 0; y < result.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(result.scanLine(y));
        for (int x = 0; x < result.width(); ++x) {
            if ((line[x] | 0xFF000000u) == keyRgb)
                line[x] = 0;
        }
    }
    return result;
}

} // namespace

TMyLabel::TMyLabel(QWidget *parent)
    : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
    // Only the family is set, so the size still follows the parent's font.
    QFont tahoma;
    tahoma.setFamily(QStringLiteral("Tahoma"));
    setFont(tahoma);
}

TMyLabel::~TMyLabel() = default;

void TMyLabel::SetCaption(const QString &caption)
{
    if (caption == m_Caption)
        return;
    m_Caption = caption;
    Changed();
}

void TMyLabel::SetFontColor(const QColor &color)
{
    m_FontColor = color;
    update();
}

QColor TMyLabel::Color() const
{
    return m_Color.isValid() ? m_Color : palette().color(QPalette::Window);
}

void TMyLabel::SetColor(const QColor &color)
{
    m_Color = color;
    update();
}

void TMyLabel::SetParentColor(bool parentColor)
{
    if (parentColor)
        m_Color = QColor();
    else if (!m_Color.isValid())
        m_Color = palette().color(QPalette::Window);
    update();
}

void TMyLabel::SetAlignment(Qt::Alignment horizontal)
{
    m_Alignment = horizontal & Qt::AlignHorizontal_Mask;
    Changed();
}

void TMyLabel::SetLayout(Qt::Alignment vertical)
{
    m_Layout = vertical & Qt::AlignVertical_Mask;
    update();
}

void TMyLabel::SetWordWrap(bool wordWrap)
{
    m_WordWrap = wordWrap;
    Changed();
}

void TMyLabel::SetAutoSize(bool autoSize)
{
    m_AutoSize = autoSize;
    Changed();
}

void TMyLabel::SetGlyph(const QImage &glyph)
{
    m_Glyph = glyph;
    update();
}

void TMyLabel::SetGlyphInactive(const QImage &glyph)
{
    m_GlyphInactive = glyph;
    update();
}

void TMyLabel::SetGlyphTranspMode(TTransparentMode mode)
{
    m_GlyphTranspMode = mode;
    update();
}

void TMyLabel::SetGlyphTransparentColor(const QColor &color)
{
    m_GlyphTransparentColor = color;
    update();
}

void TMyLabel::SetGlyphTransparent(bool transparent)
{
    m_GlyphTransparent = transparent;
    update();
}

void TMyLabel::SetGlyphMargin(int margin)
{
    m_GlyphMargin = margin;
    update();
}

void TMyLabel::SetBorderColor(const QColor &color)
{
    m_BorderColor = color;
    update();
}

void TMyLabel::SetBorderWidth(int width)
{
    m_BorderWidth = qMax(0, width);
    Changed();
}

void TMyLabel::SetBorderRadius(int radius)
{
    m_BorderRadius = qMax(0, radius);
    update();
}

void TMyLabel::SetBorderStyle(Qt::PenStyle style)
{
    m_BorderStyle = style;
    update();
}

void TMyLabel::SetTextMargin(int margin)
{
    m_TextMargin = margin;
    Changed();
}

void TMyLabel::SetPaddingBottom(int padding)
{
    m_PaddingBottom = qMax(0, padding);
    update();
}

void TMyLabel::SetVMargin(int margin)
{
    m_VMargin = margin;
    update();
}

void TMyLabel::SetTransparent(bool transparent)
{
    m_Transparent = transparent;
    update();
}

void TMyLabel::SetCenterOnParent(bool center)
{
    m_CenterOnParent = center;
    WatchParent();
    CenterInParent();
}

void TMyLabel::SetCaptions(const QStringList &captions)
{
    m_Captions = captions;
    if (m_Captions.isEmpty())
        m_CaptionIndex = -1;
    else
        SetCaptionIndex(0);
}

void TMyLabel::SetCaptionIndex(int index)
{
    if (index < 0 || index >= m_Captions.size()) {
        m_CaptionIndex = -1;
        return;
    }
    m_CaptionIndex = index;
    // Stored captions write a line break as a backslash followed by n.
    QString caption = m_Captions.at(index);
    caption.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
    SetCaption(caption);
}

void TMyLabel::SetDisabledColor(const QColor &color)
{
    m_DisabledColor = color;
    update();
}

void TMyLabel::SetDisabledColorInUse(bool inUse)
{
    m_DisabledColorInUse = inUse;
    update();
}

void TMyLabel::SetHotTrackColor(const QColor &color)
{
    m_HotTrackColor = color;
    update();
}

void TMyLabel::SetHotTrackInUse(bool inUse)
{
    m_HotTrackInUse = inUse;
    if (!inUse)
        m_Hot = false;
    update();
}

void TMyLabel::SetHotTrackStyle(THotTrackStyle style)
{
    m_HotTrackStyle = style;
    update();
}

int TMyLabel::TextFlags() const
{
    int flags = Qt::TextExpandTabs | Qt::TextShowMnemonic | Qt::AlignTop | int(m_Alignment);
    if (m_WordWrap)
        flags |= Qt::TextWordWrap;
    return flags;
}

int TMyLabel::ExtraWidth() const
{
    int extra = 2 * m_BorderWidth + m_TextMargin;
    if (m_Alignment & Qt::AlignHCenter)
        extra += m_TextMargin;
    return extra;
}

QSize TMyLabel::AutoSizeFor(int availableTextWidth) const
{
    // An empty caption is measured as one space, so the label keeps a line's height.
    const QString text = m_Caption.isEmpty() ? QStringLiteral(" ") : m_Caption;
    const QFontMetrics metrics(font());
    const int flags = (TextFlags() & ~int(Qt::AlignHorizontal_Mask)) | Qt::AlignLeft;
    const QRect bounds = m_WordWrap
        ? metrics.boundingRect(QRect(0, 0, qMax(1, availableTextWidth), 0xFFFFFF), flags, text)
        : metrics.boundingRect(QRect(), flags, text);
    QSize size = bounds.size();
    if (!m_Caption.isEmpty()) {
        size.rwidth() += ExtraWidth();
        size.rheight() += 2 * m_TextMargin + 2 * m_BorderWidth;
    }
    return size;
}

QSize TMyLabel::sizeHint() const
{
    return AutoSizeFor(width() - ExtraWidth());
}

void TMyLabel::AdjustBounds()
{
    if (!m_AutoSize)
        return;
    const QSize size = AutoSizeFor(width() - ExtraWidth());
    int left = x();
    // A right-aligned label keeps its right edge.
    if (m_Alignment & Qt::AlignRight)
        left += width() - size.width();
    setGeometry(left, y(), size.width(), size.height());
    updateGeometry();
}

void TMyLabel::Changed()
{
    AdjustBounds();
    updateGeometry();
    update();
}

void TMyLabel::OnMouseEnterHandler()
{
    m_Hot = m_HotTrackInUse;
    if (m_Hot)
        update();
}

void TMyLabel::OnMouseLeaveHandler()
{
    if (!m_HotTrackInUse)
        return;
    m_Hot = false;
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
    m_Pressed = event->button() == Qt::LeftButton;
    QWidget::mousePressEvent(event);
}

void TMyLabel::mouseReleaseEvent(QMouseEvent *event)
{
    const bool click = m_Pressed && event->button() == Qt::LeftButton
        && rect().contains(event->position().toPoint());
    m_Pressed = false;
    QWidget::mouseReleaseEvent(event);
    if (click)
        emit clicked();
}

void TMyLabel::changeEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::FontChange:
        Changed();
        break;
    case QEvent::EnabledChange:
    case QEvent::PaletteChange:
        update();
        break;
    case QEvent::ParentChange:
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
    CenterInParent();
}

bool TMyLabel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_WatchedParent && event->type() == QEvent::Resize)
        CenterInParent();
    return QWidget::eventFilter(watched, event);
}

void TMyLabel::WatchParent()
{
    // Only a centred label needs to hear of its parent's resizes.
    QWidget *target = m_CenterOnParent ? parentWidget() : nullptr;
    if (m_WatchedParent == target)
        return;
    if (m_WatchedParent)
        m_WatchedParent->removeEventFilter(this);
    m_WatchedParent = target;
    if (m_WatchedParent)
        m_WatchedParent->installEventFilter(this);
}

void TMyLabel::CenterInParent()
{
    if (!m_CenterOnParent || !parentWidget())
        return;
    const QWidget *parent = parentWidget();
    move((parent->width() - width()) / 2 + 1, (parent->height() - height()) / 2 + 1);
}

QFont TMyLabel::PaintFont() const
{
    QFont f = font();
    if (!isEnabled() || (m_Hot && m_HotTrackStyle != htsBack))
        f.setUnderline(false);
    return f;
}

QColor TMyLabel::PaintFontColor() const
{
    if (!isEnabled())
        return TColorToQColor(DisabledTextColor);
    if (m_Hot && m_HotTrackStyle == htsText)
        return m_HotTrackColor;
    return m_FontColor;
}

QImage TMyLabel::PaintGlyph() const
{
    if (!isEnabled() && !m_GlyphInactive.isNull())
        return m_GlyphInactive;
    return m_Glyph;
}

void TMyLabel::PaintBackground(QPainter &painter, const QRect &r) const
{
    const bool hotBack = m_Hot && isEnabled() && m_HotTrackStyle == htsBack;
    QColor fill = (!isEnabled() && m_DisabledColorInUse) ? m_DisabledColor : Color();
    QColor penColor = m_BorderWidth != 0 ? m_BorderColor : Color();
    if (hotBack) {
        fill = m_HotTrackColor;
        if (m_BorderWidth == 0)
            penColor = m_HotTrackColor;
    }
    // A zero width still outlines one pixel, in the fill colour, like a cosmetic pen.
    const qreal penWidth = qMax(1, m_BorderWidth);
    const qreal radius = m_BorderRadius / 2.0;
    painter.setRenderHint(QPainter::Antialiasing, m_BorderRadius > 0);
    painter.setBrush(m_Transparent ? QBrush(Qt::NoBrush) : QBrush(fill));
    if (m_BorderStyle == Qt::NoPen) {
        const int c = m_BorderWidth / 2;
        painter.setPen(Qt::NoPen);
        painter.drawRoundedRect(QRectF(r).adjusted(c, c, -c, -c), radius, radius);
        return;
    }
    QPen pen(penColor, penWidth, m_BorderStyle);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    // The outline's outer edge lies on the control's edge.
    const qreal half = penWidth / 2.0;
    painter.drawRoundedRect(QRectF(r).adjusted(half, half, -half, -half), radius, radius);
}

void TMyLabel::PaintGlyph(QPainter &painter, const QRect &r) const
{
    QImage glyph = PaintGlyph();
    if (glyph.isNull())
        return;
    const int y = (r.height() - glyph.height()) / 2;
    // Without a margin the icon's left gap is its top gap scaled by the aspect ratio.
    const int x = m_GlyphMargin >= 0 ? m_GlyphMargin : (r.height() > 0 ? r.width() * y / r.height() : 0);
    if (m_GlyphTransparent && !glyph.hasAlphaChannel()) {
        const QColor key = m_GlyphTranspMode == tmAuto ? glyph.pixelColor(0, glyph.height() - 1)
                                                       : m_GlyphTransparentColor;
        glyph = KeyOutColor(glyph, key);
    }
    painter.drawImage(x, y, glyph);
}

void TMyLabel::PaintText(QPainter &painter, const QRect &r) const
{
    int left = r.left();
    int right = r.right() + 1;
    if (m_Alignment & Qt::AlignRight) {
        right -= m_TextMargin;
    } else if (m_Alignment & Qt::AlignHCenter) {
        left += m_TextMargin;
        right -= m_TextMargin;
    } else {
        left += m_TextMargin;
    }
    left += m_BorderWidth;
    right -= m_BorderWidth;
    const int top = r.top() + m_BorderWidth;
    QRect t(left, top, right - left, r.bottom() + 1 - top);

    const QFont font = PaintFont();
    const QFontMetrics metrics(font);
    const int flags = TextFlags();
    if (m_Layout & (Qt::AlignVCenter | Qt::AlignBottom)) {
        const QString measured = m_Caption.isEmpty() ? QStringLiteral(" ") : m_Caption;
        const QRect calc = metrics.boundingRect(QRect(t.left(), t.top(), qMax(1, t.width()), 0xFFFFFF),
                                                (flags & ~int(Qt::AlignHorizontal_Mask)) | Qt::AlignLeft,
                                                measured);
        const int bottom = t.top() + calc.height();
        const int shift = (m_Layout & Qt::AlignBottom) ? t.height() - bottom : (t.height() - bottom) / 2;
        t.translate(0, shift);
    }
    t.translate(0, m_VMargin);

    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setClipRect(t);
    painter.setFont(font);
    painter.setPen(PaintFontColor());
    painter.setBrush(Qt::NoBrush);
    painter.drawText(t, flags, m_Caption);
    painter.setClipping(false);
}

void TMyLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QRect r = rect();
    r.setHeight(qMax(0, r.height() - m_PaddingBottom));
    PaintBackground(painter, r);
    PaintGlyph(painter, r);
    PaintText(painter, r);
}
