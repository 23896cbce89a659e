// Self
#include "widgets/mview.h"

// Qt
#include <QAccessible>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QThreadPool>
#include <QVBoxLayout>

#include <algorithm>

// Local
#include "platform/imaging/imagefile.h"
#include "widgets/mviewaccessible.h"

// One thumbnail of the grid with its texts and state. A cell's index shifts as others are inserted
// or deleted, so work that finishes later finds its cell by serial instead.
struct MView::Cell
{
    QImage thumbnail;
    // Size of the full picture, not of the thumbnail; invalid until an image is set, and
    // cellDescription then leaves the size out.
    QSize originalSize;
    int id = -1;
    QString bottomText;
    QString infoText;
    QString topText;
    bool selected = false;
    // Taken from m_nextSerial when the cell is made and not reused afterwards, not even after
    // clear().
    quint64 serial = 0;
    // Counts reload requests, so that an older decode finishing late does
    // not replace a newer thumbnail.
    quint64 loadTicket = 0;
};

MView::MView(QWidget *parent) : QAbstractScrollArea(parent)
{
    // Before anyone asks: the focus events name cells by their index.
    installGridAccessibility();
    setFocusPolicy(Qt::StrongFocus);
    setFrameShape(QFrame::NoFrame);
    viewport()->setAutoFillBackground(true);
    QPalette pal = viewport()->palette();
    pal.setColor(QPalette::Base, Qt::white);
    pal.setColor(QPalette::Window, Qt::white);
    viewport()->setPalette(pal);
    setFlow(Flow::Columns);
}

// Defaulted here rather than in the header because destroying the cells needs the complete Cell
// type, which is defined in this file.
MView::~MView() = default;

// Handlers for what the user does: clicks, keys and selection changes. Each may be left empty, as
// it is tested before it is called.
void MView::setUserEvents(const UserEvents &events)
{
    m_userEvents = events;
}

const MView::UserEvents &MView::userEvents() const
{
    return m_userEvents;
}

// Handlers for the owner of the grid: raw mouse events, drawing over a cell and describing it.
// These may be left empty too.
void MView::setOwnerEvents(const OwnerEvents &events)
{
    m_ownerEvents = events;
}

void MView::placeIn(QWidget *holder, int position)
{
    QLayout *layout = holder->layout();
    if (!layout) {
        layout = new QVBoxLayout(holder);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }
    // A grid that is already in the layout stays where it is, whatever position is asked for; it
    // is only shown again.
    if (layout->indexOf(this) < 0) {
        if (auto *box = qobject_cast<QBoxLayout *>(layout))
            box->insertWidget(position, this, 1);
        else
            layout->addWidget(this);
    }
    show();
}

void MView::setFlow(Flow flow)
{
    m_flow = flow;
    const bool columns = flow == Flow::Columns;
    // Only the bar along the flow can appear. The other one is also set back to 0, because
    // scrollOffset() adds both values and a leftover would shift every cell sideways or down.
    setVerticalScrollBarPolicy(columns ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(columns ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    (columns ? horizontalScrollBar() : verticalScrollBar())->setValue(0);
    updateScrollBars();
    viewport()->update();
}

MView::Flow MView::flow() const
{
    return m_flow;
}

void MView::setCellSize(QSize size)
{
    m_cellSize = size;
    updateScrollBars();
    viewport()->update();
}

QSize MView::cellSize() const
{
    return m_cellSize;
}

void MView::setGaps(int horizontal, int vertical)
{
    m_horizontalGap = horizontal;
    m_verticalGap = vertical;
    updateScrollBars();
    viewport()->update();
}

void MView::setSelectionColor(const QColor &color)
{
    m_selectionColor = color;
    viewport()->update();
}

QColor MView::selectionColor() const
{
    return m_selectionColor;
}

void MView::setThumbnailBorderColor(const QColor &color)
{
    m_borderColor = color;
    viewport()->update();
}

QColor MView::thumbnailBorderColor() const
{
    return m_borderColor;
}

int MView::imageCount() const
{
    return int(m_cells.size());
}

// Appended cells start out selected, unlike inserted ones, and no selection event is raised for
// them. Returns the new cell's index.
int MView::appendImage()
{
    auto cell = std::make_unique<Cell>();
    cell->serial = m_nextSerial++;
    cell->selected = true;
    m_cells.push_back(std::move(cell));
    updateScrollBars();
    viewport()->update();
    return imageCount() - 1;
}

int MView::insertImage(int index)
{
    // An index out of range is moved to the nearest end, so the caller must use the returned
    // index, not the one it passed.
    index = std::clamp(index, 0, imageCount());
    auto cell = std::make_unique<Cell>();
    cell->serial = m_nextSerial++;
    // Inserting at 2 moves the old cell 2 to 3, so a current cell at 2 or later moves along and
    // stays the same cell. With no current cell, -1 is below every index and is left alone.
    m_cells.insert(m_cells.begin() + index, std::move(cell));
    if (m_current >= index)
        ++m_current;
    // The pressed index may now name another cell, so a press under way no longer selects anything
    // when the button is released.
    m_pressedIndex = -1;
    updateScrollBars();
    viewport()->update();
    return index;
}

void MView::deleteImage(int index)
{
    if (!isValid(index))
        return;
    m_cells.erase(m_cells.begin() + index);
    // Keeps the current cell when one before it goes. If the current cell itself goes, its
    // successor takes over the index; if it was the last, the one before it does, and deleting the
    // sole cell leaves -1.
    if (m_current > index || m_current >= imageCount())
        --m_current;
    m_pressedIndex = -1;
    updateScrollBars();
    viewport()->update();
}

void MView::deleteSelectedImages()
{
    // Runs from the end because each deletion shifts the cells behind it, which have been looked
    // at already.
    for (int i = imageCount() - 1; i >= 0; --i)
        if (m_cells[i]->selected)
            deleteImage(i);
}

// Decodes still running for the old cells find no matching serial when they arrive and are
// dropped.
void MView::clear()
{
    m_cells.clear();
    m_current = -1;
    m_pressedIndex = -1;
    updateScrollBars();
    viewport()->update();
}

void MView::setImage(int index, const QImage &thumbnail, QSize originalSize)
{
    if (!isValid(index))
        return;
    m_cells[index]->thumbnail = thumbnail;
    m_cells[index]->originalSize = originalSize;
    viewport()->update();
}

QImage MView::image(int index) const
{
    return isValid(index) ? m_cells[index]->thumbnail : QImage();
}

QSize MView::originalSize(int index) const
{
    return isValid(index) ? m_cells[index]->originalSize : QSize();
}

// Decodes the thumbnail on a pool thread and hands it to applyLoadedImage on the application
// object's thread. The call returns at once; the cell keeps its present thumbnail until the result
// arrives.
void MView::loadImageFromFile(int index, const QString &path)
{
    if (!isValid(index))
        return;
    Cell &cell = *m_cells[index];
    const quint64 serial = cell.serial;
    // Asking again for the same cell raises its ticket, say from 1 to 2, so the result carrying
    // ticket 1 is ignored even if it comes in last.
    const quint64 ticket = ++cell.loadTicket;
    // The cell size and the two numbers are copied here, so the pool thread doesn't read the
    // widget or its cells.
    const QSize box = m_cellSize;
    QPointer<MView> self(this);
    QThreadPool::globalInstance()->start([self, serial, ticket, path, box] {
        const Imaging::ImageResult loaded = Imaging::loadThumbnail(path, box);
        // Delivered through the application object, which outlives the
        // grid: the grid may be gone by the time the decode ends.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, serial, ticket, loaded] {
                // Checked only here, back on the application's thread, and not on the pool thread.
                if (self)
                    self->applyLoadedImage(serial, ticket, loaded.image, loaded.fullSize, loaded.error);
            },
            Qt::QueuedConnection);
    });
}

// Takes in a finished decode. Looks the cell up by serial, since its index may have changed
// meanwhile; if the cell has been deleted, nothing happens and no signal is sent.
void MView::applyLoadedImage(quint64 serial, quint64 ticket, const QImage &thumbnail, QSize originalSize,
                             const QString &error)
{
    for (int i = 0; i < imageCount(); ++i) {
        Cell &cell = *m_cells[i];
        if (cell.serial != serial)
            continue;
        // A newer request is under way for this cell and will report for itself, so this one ends
        // without a signal.
        if (cell.loadTicket != ticket)
            return;
        // After a failed load the old thumbnail stays, but the signal is still sent, with the
        // error text.
        if (error.isEmpty())
            setImage(i, thumbnail, originalSize);
        emit imageLoaded(i, error.isEmpty(), error);
        // Leaves at once, so that a slot which changed the grid during the signal can't upset the
        // loop.
        return;
    }
}

void MView::setImageID(int index, int id)
{
    if (isValid(index))
        m_cells[index]->id = id;
}

int MView::imageID(int index) const
{
    return isValid(index) ? m_cells[index]->id : -1;
}

// With duplicate IDs the first cell wins. Cells start with ID -1, so searching for -1 finds the
// first cell that has none, and a result of -1 means not found.
int MView::indexOfImageID(int id) const
{
    for (int i = 0; i < imageCount(); ++i)
        if (m_cells[i]->id == id)
            return i;
    return -1;
}

void MView::setBottomText(int index, const QString &text)
{
    if (isValid(index))
        m_cells[index]->bottomText = text;
    viewport()->update();
}

QString MView::bottomText(int index) const
{
    return isValid(index) ? m_cells[index]->bottomText : QString();
}

void MView::setInfoText(int index, const QString &text)
{
    if (isValid(index))
        m_cells[index]->infoText = text;
}

QString MView::infoText(int index) const
{
    return isValid(index) ? m_cells[index]->infoText : QString();
}

void MView::setTopText(int index, const QString &text)
{
    if (isValid(index))
        m_cells[index]->topText = text;
    viewport()->update();
}

QString MView::topText(int index) const
{
    return isValid(index) ? m_cells[index]->topText : QString();
}

// The text for one cell as a whole. An owner's handler replaces the built-in text altogether;
// otherwise the texts that aren't empty and the picture size are joined, as in "Top, Bottom, 4000
// x 3000 pixels".
QString MView::cellDescription(int index) const
{
    if (!isValid(index))
        return QString();
    if (m_ownerEvents.onDescribe)
        return m_ownerEvents.onDescribe(index);
    const Cell &cell = *m_cells[index];
    QStringList parts;
    for (const QString &text : {cell.topText, cell.bottomText, cell.infoText})
        if (!text.isEmpty())
            parts << text;
    if (cell.originalSize.isValid())
        parts << QStringLiteral("%1 x %2 pixels").arg(cell.originalSize.width()).arg(cell.originalSize.height());
    return parts.join(QStringLiteral(", "));
}

bool MView::isSelected(int index) const
{
    return isValid(index) && m_cells[index]->selected;
}

int MView::selectedCount() const
{
    int count = 0;
    for (const auto &cell : m_cells)
        count += cell->selected ? 1 : 0;
    return count;
}

QList<int> MView::selectedIndexes() const
{
    QList<int> indexes;
    for (int i = 0; i < imageCount(); ++i)
        if (m_cells[i]->selected)
            indexes.append(i);
    return indexes;
}

// Selection changes made by the program, here and in the next three methods, raise no user events;
// those come only from the ...ByUser methods.
void MView::selectAll()
{
    for (auto &cell : m_cells)
        cell->selected = true;
    viewport()->update();
}

void MView::deselectAll()
{
    for (auto &cell : m_cells)
        cell->selected = false;
    viewport()->update();
}

void MView::addToSelection(int index)
{
    if (!isValid(index))
        return;
    m_cells[index]->selected = true;
    viewport()->update();
}

void MView::removeFromSelection(int index)
{
    if (!isValid(index))
        return;
    m_cells[index]->selected = false;
    viewport()->update();
}

int MView::currentImage() const
{
    return m_current;
}

// Any invalid index clears the current cell. Neither the selection nor the scroll position
// changes.
void MView::setCurrentImage(int index)
{
    m_current = isValid(index) ? index : -1;
}

// Scrolls as little as needed along the flow; a cell that is already in view causes no movement.
void MView::scrollIntoView(int index)
{
    if (!isValid(index))
        return;
    const QRect cell = cellContentRect(index);
    // Keep the caption strip under the thumbnail visible too.
    const int belowCell = qMin(m_verticalGap, 18);
    if (m_flow == Flow::Columns) {
        QScrollBar *bar = verticalScrollBar();
        const int top = cell.top() - m_verticalGap / 2;
        const int bottom = cell.bottom() + belowCell;
        // The near edge is tested first. Otherwise the far edge is brought to the viewport's last
        // pixel: with bottom 529 and a height of 400 the bar goes to 130, which shows rows 130 to
        // 529.
        if (top < bar->value())
            bar->setValue(top);
        else if (bottom > bar->value() + viewport()->height())
            bar->setValue(bottom - viewport()->height() + 1);
    } else {
        QScrollBar *bar = horizontalScrollBar();
        const int left = cell.left() - m_horizontalGap / 2;
        const int right = cell.right() + m_horizontalGap / 2;
        if (left < bar->value())
            bar->setValue(left);
        else if (right > bar->value() + viewport()->width())
            bar->setValue(right - viewport()->width() + 1);
    }
}

// Takes a position in the viewport. A point in the gaps between cells, or over a caption there,
// belongs to no cell and gives -1.
int MView::imageAt(QPoint pos) const
{
    const QPoint content = pos + scrollOffset();
    for (int i = 0; i < imageCount(); ++i)
        if (cellContentRect(i).contains(content))
            return i;
    return -1;
}

// The cell's place in content coordinates, before scrolling. Painting, hit testing and scrolling
// all rely on it, so a change of layout belongs here, with columnCount and updateScrollBars kept
// in agreement.
QRect MView::cellContentRect(int index) const
{
    if (!isValid(index))
        return {};
    const int stepX = m_cellSize.width() + m_horizontalGap;
    const int stepY = m_cellSize.height() + m_verticalGap;
    if (m_flow == Flow::SingleRow)
        return QRect(QPoint(m_horizontalGap + index * stepX, m_verticalGap), m_cellSize);
    const int columns = columnCount();
    // With cells of 100 x 100, gaps of 10 and 20 and 4 columns, index 5 is in column 1 of row 1,
    // at 10 + 110 = 120 across and 20 + 120 = 140 down.
    return QRect(QPoint(m_horizontalGap + (index % columns) * stepX, m_verticalGap + (index / columns) * stepY),
                 m_cellSize);
}

QPoint MView::scrollOffset() const
{
    return {horizontalScrollBar()->value(), verticalScrollBar()->value()};
}

// Scales the image so that its longer side fills the cell's side in that direction: 400 x 300 in a
// cell of 120 x 120 gives 120 x 90, and 300 x 400 gives 90 x 120. The zero tests keep an empty
// image from dividing by zero.
QSize MView::fittedSize(QSize image, QSize cell)
{
    const int w = image.width();
    const int h = image.height();
    if (h < w)
        return {cell.width(), w > 0 ? cell.width() * h / w : 0};
    return {h > 0 ? cell.height() * w / h : 0, cell.height()};
}

// The band is in viewport coordinates and doesn't scroll with the cells. A null rectangle removes
// it.
void MView::setBand(const QRect &rect, const QColor &color)
{
    m_band = rect;
    m_bandColor = color;
    viewport()->update();
}

bool MView::isValid(int index) const
{
    return index >= 0 && index < imageCount();
}

int MView::columnCount() const
{
    const int step = m_cellSize.width() + m_horizontalGap;
    // One gap goes before the first column and one after each: a width of 500 with cells of 100
    // and gaps of 10 gives 490 / 110 = 4. A viewport narrower than one cell still gets a column,
    // so callers may divide by the result.
    return qMax(1, (viewport()->width() - m_horizontalGap) / qMax(1, step));
}

// Must run after every change to the number of cells, their size, the gaps, the flow or the
// viewport, since the scroll range depends on all of them.
void MView::updateScrollBars()
{
    if (m_flow == Flow::Columns) {
        // Rounds up so that a partly filled last row counts: 9 cells in 4 columns make (9 + 3) / 4
        // = 3 rows.
        const int rows = (imageCount() + columnCount() - 1) / columnCount();
        const int height = m_verticalGap + rows * (m_cellSize.height() + m_verticalGap);
        verticalScrollBar()->setRange(0, qMax(0, height - viewport()->height()));
        verticalScrollBar()->setPageStep(viewport()->height());
        verticalScrollBar()->setSingleStep(m_cellSize.height() + m_verticalGap);
    } else {
        const int width = m_horizontalGap + imageCount() * (m_cellSize.width() + m_horizontalGap);
        horizontalScrollBar()->setRange(0, qMax(0, width - viewport()->width()));
        horizontalScrollBar()->setPageStep(viewport()->width());
        horizontalScrollBar()->setSingleStep(m_cellSize.width() + m_horizontalGap);
    }
}

void MView::paintEvent(QPaintEvent *)
{
    QPainter painter(viewport());
    // Cells whose captions reach into the visible area are drawn too.
    const QRect visible = viewport()->rect().adjusted(-m_horizontalGap, -m_verticalGap, m_horizontalGap,
                                                      m_verticalGap);
    const QPoint offset = scrollOffset();
    for (int i = 0; i < imageCount(); ++i) {
        const QRect cell = cellContentRect(i).translated(-offset);
        if (cell.intersects(visible))
            drawCell(painter, i, cell);
    }
    if (!m_band.isNull()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(m_bandColor, 1, Qt::DotLine));
        // Normalized because a band drawn up or to the left has a negative size.
        painter.drawRect(m_band.normalized());
    }
}

// Draws the thumbnail centred in the cell, then either the owner's drawing or the plain frame,
// never both.
void MView::drawCell(QPainter &painter, int index, const QRect &cell)
{
    const Cell &c = *m_cells[index];
    const QImage &thumb = c.thumbnail;
    if (!thumb.isNull()) {
        const QSize drawn = fittedSize(thumb.size(), cell.size());
        const QRect target(cell.left() + (cell.width() - drawn.width()) / 2,
                           cell.top() + (cell.height() - drawn.height()) / 2, drawn.width(), drawn.height());
        painter.save();
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, thumb);
        painter.restore();
    }
    if (m_ownerEvents.onImageDraw) {
        // Saved and restored around the handler so that its pens, fonts or clipping don't carry
        // over to the next cell.
        painter.save();
        m_ownerEvents.onImageDraw(painter, index, cell);
        painter.restore();
        return;
    }
    painter.setPen(c.selected ? m_selectionColor : m_borderColor);
    painter.setBrush(Qt::NoBrush);
    // Leaves one free pixel around the cell: for a cell covering 0 to 99 the frame's lines fall on
    // -2 and 101.
    painter.drawRect(cell.adjusted(-2, -2, 1, 1));
}

void MView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // A new width can change the number of columns, and with it the number of rows to scroll
    // through.
    updateScrollBars();
}

// A press only notes the cell; the selection changes on release. A press in a gap notes -1, and
// its release then leaves the selection alone.
void MView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
        m_pressedIndex = imageAt(event->position().toPoint());
    }
    if (m_ownerEvents.onMouseDown)
        m_ownerEvents.onMouseDown(event);
}

void MView::mouseMoveEvent(QMouseEvent *event)
{
    if (m_ownerEvents.onMouseMove)
        m_ownerEvents.onMouseMove(event);
}

// Selection follows the button's release, on the cell it was pressed over,
// so that a short drag still counts as a click on that cell. Then come the
// click and the owner's mouse-up, in that order.
void MView::mouseReleaseEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    if (event->button() == Qt::LeftButton && m_pressed) {
        m_pressed = false;
        if (isValid(m_pressedIndex))
            selectByUser(m_pressedIndex, event->modifiers());
        m_pressedIndex = -1;
        // The click is reported wherever in the viewport the button is let go, over a cell or not,
        // but not when it was dragged outside.
        if (viewport()->rect().contains(pos) && m_userEvents.onClick)
            m_userEvents.onClick(pos);
    }
    if (m_ownerEvents.onMouseUp)
        m_ownerEvents.onMouseUp(event);
}

void MView::keyPressEvent(QKeyEvent *event)
{
    // The handler runs before the move, which reads the cell count and current cell afresh, so the
    // handler may change them. The base class isn't called, so arrow and page keys move the
    // current cell instead of scrolling the view directly.
    if (m_userEvents.onKeyDown)
        m_userEvents.onKeyDown(event);
    moveCurrentByKey(event->key(), event->modifiers());
}

// A held key repeats its presses but is let go once.
void MView::keyReleaseEvent(QKeyEvent *event)
{
    if (!event->isAutoRepeat() && m_userEvents.onKeyUp)
        m_userEvents.onKeyUp(event);
}

// Applies a click by its modifiers: Ctrl toggles one cell, Shift selects a range, and anything
// else selects that cell alone. Expects a valid index. Shift without a current cell counts as a
// plain click.
void MView::selectByUser(int index, Qt::KeyboardModifiers modifiers)
{
    if (modifiers & Qt::ControlModifier) {
        if (m_cells[index]->selected)
            leaveByUser(index);
        else
            joinByUser(index);
        m_current = index;
    } else if ((modifiers & Qt::ShiftModifier) && isValid(m_current)) {
        // The current cell is the fixed end of the range and isn't moved: from 3, Shift-click on 6
        // selects 3 to 6, and a second one on 1 then selects 1 to 3. Events are raised only for
        // cells whose state changes.
        const int first = qMin(m_current, index);
        const int last = qMax(m_current, index);
        for (int i = 0; i < imageCount(); ++i) {
            const bool inRange = i >= first && i <= last;
            if (inRange && !m_cells[i]->selected)
                joinByUser(i);
            else if (!inRange && m_cells[i]->selected)
                leaveByUser(i);
        }
    } else {
        selectOnlyByUser(index);
    }
    viewport()->update();
}

// The other cells are deselected first, so the owner hears every deselection before the selection.
// The select event comes even if the cell was selected already.
void MView::selectOnlyByUser(int index)
{
    for (int i = 0; i < imageCount(); ++i)
        if (i != index && m_cells[i]->selected)
            leaveByUser(i);
    m_cells[index]->selected = true;
    m_current = index;
    if (m_userEvents.onImageSelect)
        m_userEvents.onImageSelect(index);
}

// The flag is set before the handler is called, so the handler already finds the cell selected.
void MView::joinByUser(int index)
{
    m_cells[index]->selected = true;
    if (m_userEvents.onImageSelect)
        m_userEvents.onImageSelect(index);
}

// Here the handler comes first and still finds the cell selected; the flag is cleared afterwards.
void MView::leaveByUser(int index)
{
    if (m_userEvents.onImageDeselect)
        m_userEvents.onImageDeselect(index);
    // The handler may have changed the grid (deleted cells, cleared it).
    if (isValid(index))
        m_cells[index]->selected = false;
}

void MView::moveCurrentByKey(int key, Qt::KeyboardModifiers modifiers)
{
    if (imageCount() == 0)
        return;
    // In a single row all cells count as one line, so Up and Page Up end at the first cell, Down
    // and Page Down at the last.
    const int perRow = m_flow == Flow::Columns ? columnCount() : imageCount();
    // Counts whole rows only: a height of 500 with rows of 120 gives 4, so a page in 4 columns is
    // 16 cells. At least one row, so that the page keys still move in a low window.
    const int rowsPerPage = qMax(1, viewport()->height() / (m_cellSize.height() + m_verticalGap));
    // Without a current cell the keys count from the first one, so Right goes to index 1.
    const int from = isValid(m_current) ? m_current : 0;
    int to = from;
    switch (key) {
    case Qt::Key_Left: to = from - 1; break;
    case Qt::Key_Right: to = from + 1; break;
    case Qt::Key_Up: to = from - perRow; break;
    case Qt::Key_Down: to = from + perRow; break;
    case Qt::Key_PageUp: to = from - perRow * rowsPerPage; break;
    case Qt::Key_PageDown: to = from + perRow * rowsPerPage; break;
    case Qt::Key_Home: to = 0; break;
    case Qt::Key_End: to = imageCount() - 1; break;
    // Other keys leave before the selection is touched.
    default: return;
    }
    // Steps past an end stop at the first or last cell: with 9 cells in 4 columns, Down from 6
    // aims at 10 and lands on 8.
    to = qBound(0, to, imageCount() - 1);
    // With Shift the cell landed on joins the selection and nothing is deselected. The current
    // cell moves along, so a later Shift-click measures its range from there.
    if (modifiers & Qt::ShiftModifier) {
        if (!m_cells[to]->selected)
            joinByUser(to);
        m_current = to;
    } else {
        selectOnlyByUser(to);
    }
    scrollIntoView(to);
    viewport()->update();
    // A screen reader follows the keyboard from cell to cell.
    QAccessibleEvent focus(this, QAccessible::Focus);
    // The child number is the cell's index, the same numbering the grid's accessibility interface
    // has to use.
    focus.setChild(to);
    QAccessible::updateAccessibility(&focus);
}
