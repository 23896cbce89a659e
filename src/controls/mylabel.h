#ifndef OMBRELLE_CONTROLS_MYLABEL_H
#define OMBRELLE_CONTROLS_MYLABEL_H

#include <QColor>
#include <QImage>
#include <QStringList>
#include <QWidget>

enum TTransparentMode { tmAuto, tmFixed };
enum THotTrackStyle { htsBack, htsText, htsUnderline };

// The program's one text control: static text, link, menu entry with an icon,
// rounded push button and page tab. It paints a rounded, optionally filled and
// outlined background, an icon, and the caption; it never takes the keyboard
// focus. Colours left unset follow the parent (the label's background is the
// parent's palette window colour until SetColor is called).
class TMyLabel : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY(TMyLabel)

public:
    explicit TMyLabel(QWidget *parent = nullptr);
    ~TMyLabel() override;

    // Caption, font colour, background, alignment, word wrap, auto size.
    QString Caption() const { return m_Caption; }
    void SetCaption(const QString &caption);
    QColor FontColor() const { return m_FontColor; }
    void SetFontColor(const QColor &color);
    QColor Color() const;
    void SetColor(const QColor &color);
    bool ParentColor() const { return !m_Color.isValid(); }
    void SetParentColor(bool parentColor);
    // Qt::AlignLeft, Qt::AlignHCenter or Qt::AlignRight.
    Qt::Alignment Alignment() const { return m_Alignment; }
    void SetAlignment(Qt::Alignment horizontal);
    // Qt::AlignTop, Qt::AlignVCenter or Qt::AlignBottom.
    Qt::Alignment Layout() const { return m_Layout; }
    void SetLayout(Qt::Alignment vertical);
    bool WordWrap() const { return m_WordWrap; }
    void SetWordWrap(bool wordWrap);
    bool AutoSize() const { return m_AutoSize; }
    void SetAutoSize(bool autoSize);

    // An icon with an alpha channel is drawn as it is; one without has a
    // colour keyed out while GlyphTransparent is on (see GlyphTranspMode).
    QImage Glyph() const { return m_Glyph; }
    void SetGlyph(const QImage &glyph);
    QImage GlyphInactive() const { return m_GlyphInactive; }
    void SetGlyphInactive(const QImage &glyph);
    TTransparentMode GlyphTranspMode() const { return m_GlyphTranspMode; }
    void SetGlyphTranspMode(TTransparentMode mode);
    // The colour keyed out of an icon without alpha channel in tmFixed mode.
    QColor GlyphTransparentColor() const { return m_GlyphTransparentColor; }
    void SetGlyphTransparentColor(const QColor &color);
    bool GlyphTransparent() const { return m_GlyphTransparent; }
    void SetGlyphTransparent(bool transparent);
    int GlyphMargin() const { return m_GlyphMargin; }
    void SetGlyphMargin(int margin);

    QColor BorderColor() const { return m_BorderColor; }
    void SetBorderColor(const QColor &color);
    int BorderWidth() const { return m_BorderWidth; }
    void SetBorderWidth(int width);
    int BorderRadius() const { return m_BorderRadius; }
    void SetBorderRadius(int radius);
    Qt::PenStyle BorderStyle() const { return m_BorderStyle; }
    void SetBorderStyle(Qt::PenStyle style);
    int TextMargin() const { return m_TextMargin; }
    void SetTextMargin(int margin);
    int PaddingBottom() const { return m_PaddingBottom; }
    void SetPaddingBottom(int padding);
    int VMargin() const { return m_VMargin; }
    void SetVMargin(int margin);
    bool Transparent() const { return m_Transparent; }
    void SetTransparent(bool transparent);
    bool CenterOnParent() const { return m_CenterOnParent; }
    void SetCenterOnParent(bool center);

    const QStringList &Captions() const { return m_Captions; }
    void SetCaptions(const QStringList &captions);
    int CaptionIndex() const { return m_CaptionIndex; }
    void SetCaptionIndex(int index);

    QColor DisabledColor() const { return m_DisabledColor; }
    void SetDisabledColor(const QColor &color);
    bool DisabledColorInUse() const { return m_DisabledColorInUse; }
    void SetDisabledColorInUse(bool inUse);

    QColor HotTrackColor() const { return m_HotTrackColor; }
    void SetHotTrackColor(const QColor &color);
    bool HotTrackInUse() const { return m_HotTrackInUse; }
    void SetHotTrackInUse(bool inUse);
    THotTrackStyle HotTrackStyle() const { return m_HotTrackStyle; }
    void SetHotTrackStyle(THotTrackStyle style);
    bool Hot() const { return m_Hot; }

    // Fits the size to the caption when AutoSize is on.
    void AdjustBounds();
    // The size AutoSize gives: text extent plus borders and margins.
    QSize AutoSizeFor(int availableTextWidth) const;
    QSize sizeHint() const override;

    void OnMouseEnterHandler();
    void OnMouseLeaveHandler();

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    int TextFlags() const;
    int ExtraWidth() const;
    QFont PaintFont() const;
    QColor PaintFontColor() const;
    QImage PaintGlyph() const;
    void PaintBackground(QPainter &painter, const QRect &r) const;
    void PaintGlyph(QPainter &painter, const QRect &r) const;
    void PaintText(QPainter &painter, const QRect &r) const;
    void CenterInParent();
    void WatchParent();
    void Changed();

    QString m_Caption;
    QColor m_FontColor = Qt::black;
    QColor m_Color; // invalid: the parent's colour
    Qt::Alignment m_Alignment = Qt::AlignLeft;
    Qt::Alignment m_Layout = Qt::AlignVCenter;
    bool m_WordWrap = false;
    bool m_AutoSize = false;

    QImage m_Glyph;
    QImage m_GlyphInactive;
    TTransparentMode m_GlyphTranspMode = tmAuto;
    QColor m_GlyphTransparentColor = Qt::white;
    bool m_GlyphTransparent = true;
    int m_GlyphMargin = -1;
    QColor m_BorderColor = Qt::black;
    int m_BorderWidth = 1;
    int m_BorderRadius = 0;
    int m_TextMargin = 8;
    int m_PaddingBottom = 0;
    QStringList m_Captions;
    int m_CaptionIndex = -1;
    bool m_Transparent = false;
    Qt::PenStyle m_BorderStyle = Qt::SolidLine;
    bool m_CenterOnParent = false;
    int m_VMargin = 0;
    QColor m_DisabledColor = QColor(0x80, 0x80, 0x80);
    bool m_DisabledColorInUse = false;
    QColor m_HotTrackColor = Qt::black;
    bool m_HotTrackInUse = false;
    bool m_Hot = false;
    THotTrackStyle m_HotTrackStyle = htsBack;
    bool m_Pressed = false;
    QWidget *m_WatchedParent = nullptr;
};

#endif
