#ifndef OMBRELLE_CONTROLS_MYPANEL_H
#define OMBRELLE_CONTROLS_MYPANEL_H

#include <QColor>
#include <QWidget>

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
    bool ParentColor() const { return m_ParentColor; }
    void SetParentColor(bool parentColor);
    bool Transparent() const { return m_Transparent; }
    void SetTransparent(bool transparent);
    int BorderRadius() const { return m_BorderRadius; }
    void SetBorderRadius(int radius);
    QColor BorderColor() const { return m_BorderColor; }
    void SetBorderColor(const QColor &color);
    int BorderWidth() const { return m_BorderWidth; }
    void SetBorderWidth(int width);
    int PaddingBottom() const { return m_PaddingBottom; }
    void SetPaddingBottom(int padding);
    Qt::PenStyle BorderStyle() const { return m_BorderStyle; }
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

    bool m_ParentColor = false;
    bool m_Transparent = false;
    int m_BorderRadius = 0;
    QColor m_BorderColor = Qt::black;
    int m_BorderWidth = 0;
    int m_PaddingBottom = 0;
    Qt::PenStyle m_BorderStyle = Qt::SolidLine;
    bool m_Pressed = false;
};

#endif
