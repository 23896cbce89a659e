#pragma once

#include <QColor>
#include <QImage>
#include <QStringList>
#include <QWidget>

#include "controls/releaseclick.h"

enum TTransparentMode { tmAuto, tmFixed };
enum THotTrackStyle { htsBack, htsText, htsUnderline };
// What the label is to the user. Everything but plain text is a command:
// it takes the keyboard focus as a push button does and Enter or Space
// activates it.
enum TLabelRole { lrText, lrButton, lrLink, lrPageTab, lrCheckBox, lrRadioButton };

// The program's one text control: static text, link, menu entry with an icon,
// rounded push button and page tab. It paints a rounded, optionally filled and
// outlined background, an icon, and the caption. A label someone listens to
// for clicks is a button unless given another role; commands take the
// keyboard focus and show it as a frame. Colours left unset follow the
// parent (the label's background is the parent's palette window colour until
// SetColor is called).
class TMyLabel : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY(TMyLabel)

public:
    explicit TMyLabel(QWidget *parent = nullptr);
    ~TMyLabel() override;

    // Caption, font colour, background, alignment, word wrap, auto size.
    QString Caption() const { return FCaption; }
    void SetCaption(const QString &caption);
    QColor FontColor() const { return FFontColor; }
    void SetFontColor(const QColor &color);
    QColor Color() const;
    void SetColor(const QColor &color);
    bool ParentColor() const { return !FColor.isValid(); }
    void SetParentColor(bool parentColor);
    // Qt::AlignLeft, Qt::AlignHCenter or Qt::AlignRight.
    Qt::Alignment Alignment() const { return FAlignment; }
    void SetAlignment(Qt::Alignment horizontal);
    // Qt::AlignTop, Qt::AlignVCenter or Qt::AlignBottom.
    Qt::Alignment Layout() const { return FLayout; }
    void SetLayout(Qt::Alignment vertical);
    bool WordWrap() const { return FWordWrap; }
    void SetWordWrap(bool wordWrap);
    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool autoSize);

    // An icon with an alpha channel is drawn as it is; one without has a
    // colour keyed out while GlyphTransparent is on (see GlyphTranspMode).
    QImage Glyph() const { return FGlyph; }
    void SetGlyph(const QImage &glyph);
    QImage GlyphInactive() const { return FGlyphInactive; }
    void SetGlyphInactive(const QImage &glyph);
    TTransparentMode GlyphTranspMode() const { return FGlyphTranspMode; }
    void SetGlyphTranspMode(TTransparentMode mode);
    // The colour keyed out of an icon without alpha channel in tmFixed mode.
    QColor GlyphTransparentColor() const { return FGlyphTransparentColor; }
    void SetGlyphTransparentColor(const QColor &color);
    bool GlyphTransparent() const { return FGlyphTransparent; }
    void SetGlyphTransparent(bool transparent);
    int GlyphMargin() const { return FGlyphMargin; }
    void SetGlyphMargin(int margin);

    QColor BorderColor() const { return FBorderColor; }
    void SetBorderColor(const QColor &color);
    int BorderWidth() const { return FBorderWidth; }
    void SetBorderWidth(int width);
    int BorderRadius() const { return FBorderRadius; }
    void SetBorderRadius(int radius);
    Qt::PenStyle BorderStyle() const { return FBorderStyle; }
    void SetBorderStyle(Qt::PenStyle style);
    int TextMargin() const { return FTextMargin; }
    void SetTextMargin(int margin);
    int PaddingBottom() const { return FPaddingBottom; }
    void SetPaddingBottom(int padding);
    int VMargin() const { return FVMargin; }
    void SetVMargin(int margin);
    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool transparent);
    bool CenterOnParent() const { return FCenterOnParent; }
    void SetCenterOnParent(bool center);

    const QStringList &Captions() const { return FCaptions; }
    void SetCaptions(const QStringList &captions);
    int CaptionIndex() const { return FCaptionIndex; }
    void SetCaptionIndex(int index);

    QColor DisabledColor() const { return FDisabledColor; }
    void SetDisabledColor(const QColor &color);
    bool DisabledColorInUse() const { return FDisabledColorInUse; }
    void SetDisabledColorInUse(bool inUse);

    QColor HotTrackColor() const { return FHotTrackColor; }
    void SetHotTrackColor(const QColor &color);
    bool HotTrackInUse() const { return FHotTrackInUse; }
    void SetHotTrackInUse(bool inUse);
    THotTrackStyle HotTrackStyle() const { return FHotTrackStyle; }
    void SetHotTrackStyle(THotTrackStyle style);
    bool Hot() const { return FHot; }

    TLabelRole Role() const { return FRole; }
    void SetRole(TLabelRole role);
    bool IsCommand() const { return FRole != lrText; }
    // Check boxes and radio buttons: whether the label shows as chosen.
    bool Checked() const { return FChecked; }
    void SetChecked(bool checked);
    // The focus frame's colour; unset, the house pink, or the caption's
    // colour where the label itself is filled with pink or a dark colour.
    QColor FocusColor() const;
    void SetFocusColor(const QColor &color);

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
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void connectNotify(const QMetaMethod &signal) override;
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
    void PaintFocusFrame(QPainter &painter, const QRect &r) const;
    void CenterInParent();
    void WatchParent();
    void Changed();

    QString FCaption;
    QColor FFontColor = Qt::black;
    QColor FColor; // invalid: the parent's colour
    Qt::Alignment FAlignment = Qt::AlignLeft;
    Qt::Alignment FLayout = Qt::AlignVCenter;
    bool FWordWrap = false;
    bool FAutoSize = false;

    QImage FGlyph;
    QImage FGlyphInactive;
    TTransparentMode FGlyphTranspMode = tmAuto;
    QColor FGlyphTransparentColor = Qt::white;
    bool FGlyphTransparent = true;
    int FGlyphMargin = -1;
    QColor FBorderColor = Qt::black;
    int FBorderWidth = 1;
    int FBorderRadius = 0;
    int FTextMargin = 8;
    int FPaddingBottom = 0;
    QStringList FCaptions;
    int FCaptionIndex = -1;
    bool FTransparent = false;
    Qt::PenStyle FBorderStyle = Qt::SolidLine;
    bool FCenterOnParent = false;
    int FVMargin = 0;
    QColor FDisabledColor = QColor(0x80, 0x80, 0x80);
    bool FDisabledColorInUse = false;
    QColor FHotTrackColor = Qt::black;
    bool FHotTrackInUse = false;
    bool FHot = false;
    THotTrackStyle FHotTrackStyle = htsBack;
    TLabelRole FRole = lrText;
    bool FChecked = false;
    QColor FFocusColor;
    TReleaseClick FClick;
    QWidget *FWatchedParent = nullptr;
};
