// Self
#include "widgets/pview.h"

// Qt
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <cmath>

namespace {

// Odd, so that a grip has a middle pixel: 3 pixels lie on either side of the point it marks.
constexpr int GripSize = 7;
const QColor BackgroundColor(128, 128, 128);

// Grips in order: corners and edge middles clockwise from the top left.
enum { GripTL, GripT, GripTR, GripR, GripBR, GripB, GripBL, GripL, GripCount };

// Halves round away from zero: 5 at factor 0.5 gives 3, and -5 gives -3. Drawing, frames and hit
// tests all scale through this function, so that their edges agree.
int scaledBy(int value, double factor)
{
    return int(std::lround(value * factor));
}

} // namespace

PView::PView(QWidget *parent)
    : QAbstractScrollArea(parent)
{
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFrameShape(QFrame::NoFrame);
    // Moves must arrive without a button held, or the cursor would not change over grips and
    // objects.
    viewport()->setMouseTracking(true);
    // Qt then skips clearing the background, which obliges paintEvent to fill the whole viewport.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
}

void PView::setModel(OverlayModel *model)
{
    m_model = model;
    m_selected = -1;
    // The tiles are kept by handle, and another model may use the same handles for different
    // objects.
    m_scaledTiles.clear();
    viewport()->update();
}

// Keeps the zoom but drops the scaled copy and ends any drag, since both belong to the previous
// photo.
void PView::setPhoto(const QImage &photo)
{
    m_photo = photo;
    m_scaled = QImage();
    m_scaledZoom = 0.0;
    m_drag = Drag::None;
    updateScrollBars();
    viewport()->update();
}

void PView::setPhoto(const QImage &photo, const QImage &scaled)
{
    setPhoto(photo);
    // A copy prepared beforehand is taken only when its size is exactly what the current zoom
    // needs, so the zoom has to be set first. Otherwise scaledPhoto() makes its own copy when one
    // is next needed.
    if (m_zoom != 100.0 && !scaled.isNull() && scaled.size() == contentSize()) {
        m_scaled = scaled;
        m_scaledZoom = m_zoom;
    }
}

// Reads nothing but its arguments and computes the size just as contentSize() does, so the result
// passes the size check in setPhoto(). A side never falls below 1: 1001 x 3 at 10 percent becomes
// 100 x 1. At 100 percent the result is null, because the photo itself is used.
QImage PView::scaledForZoom(const QImage &photo, double percent)
{
    if (photo.isNull() || percent == 100.0)
        return {};
    const double z = percent / 100.0;
    const QSize size(std::max(scaledBy(photo.width(), z), 1), std::max(scaledBy(photo.height(), z), 1));
    return photo.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_RGB32);
}

void PView::setZoom(double percent)
{
    if (percent <= 0 || percent == m_zoom)
        return;
    // Must be read before the zoom changes, because the conversion uses the current zoom and
    // scroll position.
    const QPointF centre = photoPoint(viewport()->rect().center());
    m_zoom = percent;
    updateScrollBars();
    // Keep the photo point that was in the middle of the view there.
    const QPoint now = viewportPoint(centre) - viewport()->rect().center();
    // With the view's centre at x 200 and a scroll value of 300, the middle shows photo x 500 at
    // 100 percent. At 200 percent that point lands at viewport x 700, so the bar moves by 500 to
    // 800. The ranges were updated above, or the old maximum would cut this off; near the photo's
    // edges the new one still does.
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() + now.x());
    verticalScrollBar()->setValue(verticalScrollBar()->value() + now.y());
    viewport()->update();
    emit zoomChanged(m_zoom);
}

double PView::fitZoom() const
{
    if (m_photo.isNull())
        return 100.0;
    // Without scroll bars: a fitted photo needs none.
    const QSize room = maximumViewportSize();
    // The tighter direction decides: a 4000 x 3000 photo in a room of 800 x 500 allows 20 and
    // 16.67 percent, so it gets 16.67. A photo smaller than the room gives more than 100.
    return 100.0 * std::min(double(room.width()) / m_photo.width(), double(room.height()) / m_photo.height());
}

void PView::setSelectedObject(int handle)
{
    if (handle == m_selected)
        return;
    m_selected = handle;
    viewport()->update();
}

QSize PView::contentSize() const
{
    const double z = m_zoom / 100.0;
    return m_photo.isNull() ? QSize() : QSize(std::max(scaledBy(m_photo.width(), z), 1), std::max(scaledBy(m_photo.height(), z), 1));
}

// Where the content's top left lies in the viewport: centred when smaller
// than the view, scrolled otherwise.
QPoint PView::contentOrigin() const
{
    // The axes are independent: content 300 wide in a view of 500 starts at x 100, while content
    // 1200 wide scrolled by 250 starts at -250.
    const QSize content = contentSize();
    const QSize view = viewport()->size();
    const int x = content.width() < view.width() ? (view.width() - content.width()) / 2 : -horizontalScrollBar()->value();
    const int y = content.height() < view.height() ? (view.height() - content.height()) / 2 : -verticalScrollBar()->value();
    return {x, y};
}

// The part of the content on screen, in content coordinates. The intersection removes the margins
// of a centred photo: 300 wide in a view of 500, the view spans -100 to 400 and 0 to 300 remains.
QRect PView::visibleContent() const
{
    return QRect(-contentOrigin(), viewport()->size()).intersected(QRect(QPoint(), contentSize()));
}

// Undoes origin and zoom: at 50 percent with the origin at (100, 0), viewport (150, 40) is photo
// (100, 80). The result may lie outside the photo.
QPointF PView::photoPoint(const QPoint &viewportPos) const
{
    return QPointF(viewportPos - contentOrigin()) / (m_zoom / 100.0);
}

QPoint PView::viewportPoint(const QPointF &photoPos) const
{
    return (photoPos * (m_zoom / 100.0)).toPoint() + contentOrigin();
}

void PView::updateScrollBars()
{
    const QSize content = contentSize();
    const QSize view = viewport()->size();
    // The range is just the overhang: content of 1200 in a view of 500 scrolls from 0 to 700.
    // Content that fits gets an empty range, and contentOrigin() centres it.
    horizontalScrollBar()->setRange(0, std::max(content.width() - view.width(), 0));
    verticalScrollBar()->setRange(0, std::max(content.height() - view.height(), 0));
    horizontalScrollBar()->setPageStep(view.width());
    verticalScrollBar()->setPageStep(view.height());
    horizontalScrollBar()->setSingleStep(20);
    verticalScrollBar()->setSingleStep(20);
}

const QImage &PView::scaledPhoto() const
{
    if (m_zoom == 100.0)
        return m_photo;
    // The copy is made on first use after a change of zoom or photo and then kept, so scrolling
    // and dragging objects do not rescale the photo.
    if (m_scaledZoom != m_zoom || m_scaled.isNull()) {
        m_scaled = scaledForZoom(m_photo, m_zoom);
        m_scaledZoom = m_zoom;
    }
    return m_scaled;
}

// The object as it is drawn at the current zoom, in content coordinates. A
// stretched object keeps its bitmap and only its rectangle scales; a
// repeated pattern is scaled once per zoom and kept.
OverlayObject PView::zoomedObject(int handle, const OverlayObject &object) const
{
    const double z = m_zoom / 100.0;
    if (z == 1.0)
        return object;
    OverlayObject zoomed = object;
    // Position and size are rounded separately, exactly as in viewRect(), so the selection frame
    // fits the object as drawn.
    zoomed.rect = QRect(scaledBy(object.rect.x(), z), scaledBy(object.rect.y(), z), scaledBy(object.rect.width(), z),
                        scaledBy(object.rect.height(), z));
    zoomed.turnedSize = QSize(scaledBy(object.turnedSize.width(), z), scaledBy(object.turnedSize.height(), z));
    if (!object.repeated)
        return zoomed;
    ScaledTile &tile = m_scaledTiles[handle];
    const qint64 colorKey = object.bitmap.color.cacheKey();
    const qint64 alphaKey = object.bitmap.alpha.cacheKey();
    // A QImage's cache key changes when its pixels are modified, so an edited pattern is scaled
    // again even at the same zoom.
    if (tile.colorKey != colorKey || tile.alphaKey != alphaKey || tile.zoom != z) {
        const int w = scaledBy(object.bitmap.width(), z), h = scaledBy(object.bitmap.height(), z);
        // A pattern scaled down to nothing becomes an empty bitmap instead of being passed to the
        // scaler with a zero size.
        tile.bitmap = w > 0 && h > 0 ? object.bitmap.scaledBilinear(w, h) : AlphaBitmap();
        tile.colorKey = colorKey;
        tile.alphaKey = alphaKey;
        tile.zoom = z;
    }
    zoomed.bitmap = tile.bitmap;
    zoomed.repeatOrigin = QPoint(scaledBy(object.repeatOrigin.x(), z), scaledBy(object.repeatOrigin.y(), z));
    // The checkerboard's cells shrink with the copies, never below them.
    if (!object.repeatStep.isEmpty())
        zoomed.repeatStep = QSize(std::max(scaledBy(object.repeatStep.width(), z), zoomed.bitmap.width()),
                                  std::max(scaledBy(object.repeatStep.height(), z), zoomed.bitmap.height()));
    return zoomed;
}

QImage PView::renderVisible() const
{
    const QRect visible = visibleContent();
    if (m_photo.isNull() || visible.isEmpty())
        return {};
    // Cutting out the visible part first keeps the cost to the size of the view, and the copy lets
    // objects be drawn without touching the photo or its scaled version.
    QImage frame = scaledPhoto().copy(visible).convertToFormat(QImage::Format_RGB32);
    if (!m_model)
        return frame;
    // Drawn in the model's order, so later handles cover earlier ones; objectAt() relies on this.
    for (const int handle : m_model->handles()) {
        const OverlayObject *object = m_model->object(handle);
        if (!object->isVisible())
            continue;
        OverlayObject zoomed = zoomedObject(handle, *object);
        // The frame starts at the visible part's corner, so the object moves from content to frame
        // coordinates.
        zoomed.rect.translate(-visible.topLeft());
        OverlayModel::drawObject(frame, zoomed);
    }
    return frame;
}

// Maps a photo rectangle to the viewport; painting and hit tests share it, so what is seen is what
// can be clicked.
QRect PView::viewRect(const QRect &photoRect) const
{
    const double z = m_zoom / 100.0;
    return QRect(scaledBy(photoRect.x(), z), scaledBy(photoRect.y(), z), scaledBy(photoRect.width(), z),
                 scaledBy(photoRect.height(), z))
        .translated(contentOrigin());
}

QList<QRect> PView::gripRects(const QRect &r) const
{
    const int xs[] = {r.left(), r.center().x(), r.right()};
    const int ys[] = {r.top(), r.center().y(), r.bottom()};
    // Pairs of column and row into the arrays above, in the order of the grip enum; gripAt()
    // returns the position in this list as the grip number.
    const int order[GripCount][2] = {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}, {1, 2}, {0, 2}, {0, 1}};
    QList<QRect> grips;
    for (const auto &cell : order)
        grips.append(QRect(xs[cell[0]] - GripSize / 2, ys[cell[1]] - GripSize / 2, GripSize, GripSize));
    return grips;
}

void PView::paintEvent(QPaintEvent *)
{
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), BackgroundColor);
    const QRect visible = visibleContent();
    if (visible.isEmpty())
        return;
    // In a centred photo this adds the margin to 0; in a scrolled one the two parts cancel out to
    // 0.
    painter.drawImage(visible.topLeft() + contentOrigin(), renderVisible());

    const OverlayObject *selected = m_model ? m_model->object(m_selected) : nullptr;
    if (!selected || !selected->isVisible())
        return;
    const QRect frame = viewRect(selected->rect);
    painter.setPen(QPen(Qt::black, 1, Qt::DashLine));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(frame);
    if (!(selected->style & OverlayObject::Sizeable))
        return;
    painter.setPen(Qt::black);
    painter.setBrush(Qt::white);
    for (const QRect &grip : gripRects(frame))
        painter.drawRect(grip);
}

void PView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
}

// Repaints everything instead of shifting pixels, as the picture is composed anew from the scroll
// position.
void PView::scrollContentsBy(int, int)
{
    viewport()->update();
}

int PView::gripAt(const QPoint &pos) const
{
    const OverlayObject *selected = m_model ? m_model->object(m_selected) : nullptr;
    if (!selected || !selected->isVisible() || !(selected->style & OverlayObject::Sizeable))
        return -1;
    const QList<QRect> grips = gripRects(viewRect(selected->rect));
    // Each grip reaches one pixel further than it is drawn, so 9 x 9 pixels respond. Where grips
    // of a small object overlap, the first in order wins.
    for (int i = 0; i < grips.size(); ++i)
        if (grips.at(i).adjusted(-1, -1, 1, 1).contains(pos))
            return i;
    return -1;
}

// The topmost visible, selectable object under the point.
int PView::objectAt(const QPoint &pos) const
{
    if (!m_model)
        return -1;
    const QList<int> handles = m_model->handles();
    for (auto it = handles.crbegin(); it != handles.crend(); ++it) {
        const OverlayObject *object = m_model->object(*it);
        if (object->isVisible() && (object->style & OverlayObject::Selectable) && viewRect(object->rect).contains(pos))
            return *it;
    }
    return -1;
}

void PView::updateCursor(const QPoint &pos)
{
    // One entry per grip in enum order; opposite grips share a shape.
    static const Qt::CursorShape gripCursors[GripCount] = {
        Qt::SizeFDiagCursor, Qt::SizeVerCursor, Qt::SizeBDiagCursor, Qt::SizeHorCursor,
        Qt::SizeFDiagCursor, Qt::SizeVerCursor, Qt::SizeBDiagCursor, Qt::SizeHorCursor};
    const int grip = gripAt(pos);
    if (grip >= 0) {
        viewport()->setCursor(gripCursors[grip]);
        return;
    }
    const OverlayObject *object = m_model ? m_model->object(objectAt(pos)) : nullptr;
    viewport()->setCursor(object && (object->style & OverlayObject::Moveable) ? Qt::SizeAllCursor : Qt::OpenHandCursor);
}

void PView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || m_photo.isNull())
        return;
    m_pressPos = event->position().toPoint();
    // Grips are tested before objects because they stick out of the selected object and may lie
    // over another one.
    m_grip = gripAt(m_pressPos);
    if (m_grip >= 0) {
        m_drag = Drag::Resize;
        m_startRect = m_model->object(m_selected)->rect;
        return;
    }
    const int handle = objectAt(m_pressPos);
    // A press on empty ground gives -1, which clears the selection without objectSelected and
    // starts a pan below.
    setSelectedObject(handle);
    if (handle >= 0) {
        emit objectSelected(handle);
        const OverlayObject *object = m_model->object(handle);
        m_drag = (object->style & OverlayObject::Moveable) ? Drag::Move : Drag::None;
        // The rectangle at the press stays the base for the whole drag, so rounding in single
        // moves does not add up.
        m_startRect = object->rect;
        return;
    }
    m_drag = Drag::Pan;
    m_startScroll = QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
    viewport()->setCursor(Qt::ClosedHandCursor);
}

void PView::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    if (m_drag == Drag::None || !(event->buttons() & Qt::LeftButton)) {
        updateCursor(pos);
        return;
    }
    if (m_drag == Drag::Pan) {
        const QPoint moved = pos - m_pressPos;
        // The content follows the mouse: dragging 30 pixels to the right lowers the scroll value
        // by 30.
        horizontalScrollBar()->setValue(m_startScroll.x() - moved.x());
        verticalScrollBar()->setValue(m_startScroll.y() - moved.y());
        return;
    }
    OverlayObject *object = m_model ? m_model->object(m_selected) : nullptr;
    if (!object)
        return;
    // Mouse distance in photo pixels: 30 pixels on screen at 200 percent move the object by 15.
    const QPointF delta = QPointF(pos - m_pressPos) / (m_zoom / 100.0);
    const QRect changed = m_drag == Drag::Move ? m_startRect.translated(delta.toPoint()) : resizedRect(pos);
    // When zoomed in, several mouse moves can round to the same rectangle; these cause no repaint
    // and no signal.
    if (changed == object->rect)
        return;
    object->rect = changed;
    viewport()->update();
    emit objectMoveResize(m_selected);
}

void PView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_drag = Drag::None;
    updateCursor(event->position().toPoint());
}

// The start rectangle with the dragged grip's edges following the mouse. An
// object that keeps its aspect takes its height from its width (its width
// from its height on the top and bottom grips), anchored at the opposite side.
QRect PView::resizedRect(const QPoint &pos) const
{
    const QPointF d = QPointF(pos - m_pressPos) / (m_zoom / 100.0);
    double left = m_startRect.left(), top = m_startRect.top();
    // Here right and bottom are one past the last pixel, unlike QRect::right(), so that
    // differences are sizes.
    double right = left + m_startRect.width(), bottom = top + m_startRect.height();
    const bool movesLeft = m_grip == GripTL || m_grip == GripL || m_grip == GripBL;
    const bool movesRight = m_grip == GripTR || m_grip == GripR || m_grip == GripBR;
    const bool movesTop = m_grip == GripTL || m_grip == GripT || m_grip == GripTR;
    const bool movesBottom = m_grip == GripBL || m_grip == GripB || m_grip == GripBR;
    if (movesLeft)
        left = std::min(left + d.x(), right - 1);
    if (movesRight)
        right = std::max(right + d.x(), left + 1);
    if (movesTop)
        top = std::min(top + d.y(), bottom - 1);
    if (movesBottom)
        bottom = std::max(bottom + d.y(), top + 1);

    const OverlayObject *object = m_model->object(m_selected);
    if (object->keepAspect && m_startRect.width() > 0 && m_startRect.height() > 0) {
        // A 100 x 50 object at (10, 10) has aspect 0.5. Pulling its bottom right grip 20 to the
        // right makes it 120 wide, so its height becomes 60 and its bottom 70; the vertical mouse
        // movement is overruled.
        const double aspect = double(m_startRect.height()) / m_startRect.width();
        if (movesLeft || movesRight) {
            const double height = (right - left) * aspect;
            if (movesTop)
                top = bottom - height;
            else
                bottom = top + height;
        } else {
            const double width = (bottom - top) / aspect;
            right = left + width;
        }
    }
    // Rounding comes last, with at least 1 pixel a side, since a very flat object could otherwise
    // round to a height of 0.
    return QRect(QPoint(int(std::lround(left)), int(std::lround(top))),
                 QSize(std::max(int(std::lround(right - left)), 1), std::max(int(std::lround(bottom - top)), 1)));
}
