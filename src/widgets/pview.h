#pragma once

#include <QAbstractScrollArea>
#include <QHash>
#include <QImage>

#include "platform/overlay/overlaymodel.h"

// The photo preview with the overlay objects of a model drawn over it. At
// 100 % it draws exactly what burning the objects into the photo gives (the
// same resampling and blend); at other zooms it draws from a scaled copy of
// the photo, made once per zoom, so a change to an object costs only the
// visible part of the view. The mouse selects, moves and resizes objects
// through their grips (keeping the aspect where the object asks for it) and
// drags the photo to scroll. The view does not own the model.
class PView : public QAbstractScrollArea
{
    Q_OBJECT

public:
    explicit PView(QWidget *parent = nullptr);
    Q_DISABLE_COPY(PView)

    void setModel(OverlayModel *model);
    OverlayModel *model() const { return m_model; }

    // The photo at full resolution; a null image blanks the view.
    void setPhoto(const QImage &photo);
    // The same with the copy the view draws from at the current zoom, made
    // beforehand by scaledForZoom (on a worker, say); a copy of another
    // size is ignored.
    void setPhoto(const QImage &photo, const QImage &scaled);
    static QImage scaledForZoom(const QImage &photo, double percent);
    const QImage &photo() const { return m_photo; }
    void clear() { setPhoto(QImage()); }

    // Zoom in percent; the photo's centre in view stays where it is.
    double zoom() const { return m_zoom; }
    void setZoom(double percent);
    // The zoom at which the whole photo fits the view, keeping its proportions.
    double fitZoom() const;
    void fitToWindow() { setZoom(fitZoom()); }

    // The handle of the selected object, -1 for none.
    int selectedObject() const { return m_selected; }
    void setSelectedObject(int handle);

    // Redraws after the model's objects changed.
    void updateObjects() { viewport()->update(); }

    // What the view shows, as it paints it: the visible part of the photo
    // with the objects, without the selection frame.
    QImage renderVisible() const;
    // Photo pixel under a point of the viewport.
    QPointF photoPoint(const QPoint &viewportPos) const;
    // Viewport point of a photo pixel.
    QPoint viewportPoint(const QPointF &photoPos) const;

signals:
    // An object was moved or resized with the mouse; its rectangle in the
    // model is already the new one.
    void objectMoveResize(int handle);
    void objectSelected(int handle);
    void zoomChanged(double percent);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    enum class Drag { None, Pan, Move, Resize };

    QSize contentSize() const;
    QPoint contentOrigin() const;
    QRect visibleContent() const;
    void updateScrollBars();
    const QImage &scaledPhoto() const;
    OverlayObject zoomedObject(int handle, const OverlayObject &object) const;
    QRect viewRect(const QRect &photoRect) const;
    QList<QRect> gripRects(const QRect &viewRect) const;
    int gripAt(const QPoint &pos) const;
    int objectAt(const QPoint &pos) const;
    void updateCursor(const QPoint &pos);
    QRect resizedRect(const QPoint &pos) const;

    OverlayModel *m_model = nullptr;
    QImage m_photo;
    double m_zoom = 100.0;
    int m_selected = -1;

    // Caches for the current zoom, made on demand.
    mutable QImage m_scaled;
    mutable double m_scaledZoom = 0.0;
    struct ScaledTile
    {
        qint64 colorKey = 0;
        qint64 alphaKey = 0;
        double zoom = 0.0;
        AlphaBitmap bitmap;
    };
    mutable QHash<int, ScaledTile> m_scaledTiles;

    Drag m_drag = Drag::None;
    int m_grip = -1;
    QPoint m_pressPos;
    QRect m_startRect;
    QPoint m_startScroll;
};
