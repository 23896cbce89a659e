#pragma once

#include <QColor>
#include <QWidget>

#include "controls/releaseclick.h"

// The container behind every panel, frame and spacer: a rounded, optionally
// filled and outlined background with a free strip at the bottom. Its colour
// is its palette's window colour, so child labels that follow their parent's
// colour pick it up. Children are laid out inside BorderWidth and above
// PaddingBottom (the contents margins).
class TMyPanel : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY(TMyPanel)

public:
    explicit TMyPanel(QWidget *parent = nullptr);
    ~TMyPanel() override;

    QColor Color() const;
    void SetColor(const QColor &color);
    bool ParentColor() const { return FParentColor; }
    void SetParentColor(bool parentColor);
    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool transparent);
    int BorderRadius() const { return FBorderRadius; }
    void SetBorderRadius(int radius);
    QColor BorderColor() const { return FBorderColor; }
    void SetBorderColor(const QColor &color);
    int BorderWidth() const { return FBorderWidth; }
    void SetBorderWidth(int width);
    int PaddingBottom() const { return FPaddingBottom; }
    void SetPaddingBottom(int padding);
    Qt::PenStyle BorderStyle() const { return FBorderStyle; }
    void SetBorderStyle(Qt::PenStyle style);

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    // The click as the panel reports it; subclasses add their own hit tests.
    virtual void Click(const QPoint &pos);

private:
    void AdjustClientRect();

    bool FParentColor = false;
    bool FTransparent = false;
    int FBorderRadius = 0;
    QColor FBorderColor = Qt::black;
    int FBorderWidth = 0;
    int FPaddingBottom = 0;
    Qt::PenStyle FBorderStyle = Qt::SolidLine;
    TReleaseClick FClick;
};
