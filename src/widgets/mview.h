#pragma once

#include <QAbstractScrollArea>
#include <QImage>

#include <functional>
#include <memory>
#include <vector>

class QKeyEvent;
class QMouseEvent;
class QPainter;

// The thumbnail grid shared by the pages: square cells with gaps between
// them, laid out in as many columns as fit (vertical scrolling) or in one row
// (horizontal scrolling). Each cell holds a thumbnail, the pixel size of the
// photo behind it, an image ID and three texts of the owner's choosing.
//
// Selection: the user selects on mouse up (Ctrl toggles, Shift takes a range)
// and with the arrow keys. Only such user actions raise onImageSelect (after
// the cell has joined the selection) and onImageDeselect (before it leaves).
// Changes made through the functions below raise nothing.
//
// Events come in two groups, so that a page can borrow the grid: the user
// events (select, deselect, click, keys) are replaced as a whole by the page
// that shows the grid; the owner events (drawing, mouse buttons) stay with
// the page that created it. A page that shows the grid takes it when it
// becomes visible: placeIn(its panel), setFlow and setGaps for its layout,
// setUserEvents(its handlers).
//
// Index = position in grid order, from 0; -1 means no cell. Positions are
// viewport coordinates unless a name says "content".
class MView : public QAbstractScrollArea
{
    Q_OBJECT

public:
    struct UserEvents
    {
        std::function<void(int index)> onImageSelect;
        std::function<void(int index)> onImageDeselect;
        // A left click released inside the grid, at its viewport position.
        std::function<void(QPoint pos)> onClick;
        std::function<void(QKeyEvent *event)> onKeyDown;
        std::function<void(QKeyEvent *event)> onKeyUp;
    };

    struct OwnerEvents
    {
        // Draws over cell `index` after the grid has drawn its thumbnail;
        // `cell` is the cell's box in viewport coordinates. The painter is
        // not clipped to the cell, so captions may go into the gap below.
        std::function<void(QPainter &painter, int index, const QRect &cell)> onImageDraw;
        std::function<void(QMouseEvent *event)> onMouseDown;
        std::function<void(QMouseEvent *event)> onMouseMove;
        std::function<void(QMouseEvent *event)> onMouseUp;
        // What a screen reader says for cell `index` (its file name and size).
        std::function<QString(int index)> onDescribe;
    };

    enum class Flow { Columns, SingleRow };

    explicit MView(QWidget *parent = nullptr);
    ~MView() override;
    Q_DISABLE_COPY(MView)

    void setUserEvents(const UserEvents &events);
    const UserEvents &userEvents() const;
    void setOwnerEvents(const OwnerEvents &events);

    // Moves the grid into `holder`'s layout (one is made when it has none),
    // at `position` of a box layout (-1: at its end), and shows it there.
    void placeIn(QWidget *holder, int position = -1);

    // Layout. Defaults: 100 x 100 cells, 32-pixel gaps, columns.
    void setFlow(Flow flow);
    Flow flow() const;
    void setCellSize(QSize size);
    QSize cellSize() const;
    void setGaps(int horizontal, int vertical);
    void setSelectionColor(const QColor &color);
    QColor selectionColor() const;
    void setThumbnailBorderColor(const QColor &color);
    QColor thumbnailBorderColor() const;

    // Cells.
    int imageCount() const;
    // Appends an empty cell and adds it to the selection; returns its index.
    int appendImage();
    // Inserts an empty, unselected cell before `index` (at the end when
    // `index` is past it); returns its index.
    int insertImage(int index);
    void deleteImage(int index);
    void deleteSelectedImages();
    void clear();

    // The thumbnail is drawn fitted into the cell (see fittedSize) and centred.
    void setImage(int index, const QImage &thumbnail, QSize originalSize);
    QImage image(int index) const;
    // Pixel size of the photo the thumbnail was made from.
    QSize originalSize(int index) const;
    // Decodes the thumbnail of `path` on a worker thread and sets it when
    // done; the cell keeps its old thumbnail meanwhile. A cell deleted in
    // between gets nothing. imageLoaded reports the outcome.
    void loadImageFromFile(int index, const QString &path);

    void setImageID(int index, int id);
    int imageID(int index) const;
    // Index of the first cell with this image ID, -1 when none.
    int indexOfImageID(int id) const;

    void setBottomText(int index, const QString &text);
    QString bottomText(int index) const;
    void setInfoText(int index, const QString &text);
    QString infoText(int index) const;
    void setTopText(int index, const QString &text);
    QString topText(int index) const;
    // The owner's description of the cell; without one, its texts and the
    // photo's pixel size.
    QString cellDescription(int index) const;

    // Selection changed by code: raises no event.
    bool isSelected(int index) const;
    int selectedCount() const;
    QList<int> selectedIndexes() const; // in grid order
    void selectAll();
    void deselectAll();
    // Adds the cell to the selection, keeping the others.
    void addToSelection(int index);
    void removeFromSelection(int index);

    // The cell keyboard moves start from; it is not necessarily selected.
    int currentImage() const;
    void setCurrentImage(int index);
    void scrollIntoView(int index);

    // Geometry for the owner's hit tests.
    int imageAt(QPoint pos) const;
    QRect cellContentRect(int index) const;
    QPoint scrollOffset() const;

    // Size at which a thumbnail of size `image` fills `cell` with its aspect
    // kept (truncated; small thumbnails are enlarged).
    static QSize fittedSize(QSize image, QSize cell);

    // A dotted frame the owner draws over the cells (its rubber band), in
    // viewport coordinates; a null rectangle removes it.
    void setBand(const QRect &rect, const QColor &color);

signals:
    void imageLoaded(int index, bool ok, const QString &error);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;

private:
    struct Cell;

    bool isValid(int index) const;
    int columnCount() const;
    void updateScrollBars();
    void drawCell(QPainter &painter, int index, const QRect &cell);
    void selectByUser(int index, Qt::KeyboardModifiers modifiers);
    void selectOnlyByUser(int index);
    void joinByUser(int index);
    void leaveByUser(int index);
    void moveCurrentByKey(int key, Qt::KeyboardModifiers modifiers);
    void applyLoadedImage(quint64 serial, quint64 ticket, const QImage &thumbnail, QSize originalSize,
                          const QString &error);

    std::vector<std::unique_ptr<Cell>> m_cells;
    UserEvents m_userEvents;
    OwnerEvents m_ownerEvents;
    Flow m_flow = Flow::Columns;
    QSize m_cellSize{100, 100};
    int m_horizontalGap = 32;
    int m_verticalGap = 32;
    QColor m_selectionColor{0xFF, 0x01, 0x98};
    QColor m_borderColor{0xEB, 0xEB, 0xEB};
    int m_current = -1;
    int m_pressedIndex = -1;
    bool m_pressed = false;
    quint64 m_nextSerial = 1;
    QRect m_band;
    QColor m_bandColor;
};
