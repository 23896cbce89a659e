// Self
#include "pages/importedit/importwidgets.h"

// Qt
#include <QVBoxLayout>

// Local
#include "controls/mylabel.h"
#include "controls/mypanel.h"
#include "controls/tcolor.h"
#include "pages/importedit/importglyphs.h"

namespace {

constexpr int MenuEntryHeight = 26;
// 48 is the glyph margin of 16, the 16 px glyph and 16 more; change it together with the margin
// set in MakeMenuEntry.
constexpr int MenuTextIndent = 48;

} // namespace

// The parent owns the label, and the caller connects its clicks. No background colour is set here:
// the resize panel, for one, gives its entry a colour afterwards.
TMyLabel *MakeMenuEntry(QWidget *parent, const char *name, const QString &caption, TGlyph glyph)
{
    auto *label = new TMyLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->SetCaption(caption);
    label->SetGlyph(MakeGlyph(glyph));
    label->SetGlyphMargin(16);
    label->SetTextMargin(MenuTextIndent);
    label->SetBorderStyle(Qt::NoPen);
    label->SetFontColor(TColorToQColor(clHouseBlue));
    label->setFixedHeight(MenuEntryHeight);
    label->setCursor(Qt::PointingHandCursor);
    return label;
}

// Sets no size, so the caller fixes a height where it needs one, as the resize panel does with 24.
TMyLabel *MakePageButton(QWidget *parent, const char *name, const QString &caption)
{
    auto *button = new TMyLabel(parent);
    button->setObjectName(QLatin1String(name));
    button->SetCaption(caption);
    button->SetColor(TColorToQColor(clHouseBlue));
    button->SetFontColor(Qt::white);
    button->SetAlignment(Qt::AlignHCenter);
    button->SetBorderRadius(5);
    button->SetBorderStyle(Qt::NoPen);
    button->SetTextMargin(10);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

TMyLabel *MakePagingButton(QWidget *parent, const char *name, TGlyph glyph)
{
    auto *button = new TMyLabel(parent);
    button->setObjectName(QLatin1String(name));
    button->SetGlyph(MakeGlyph(glyph));
    button->SetColor(TColorToQColor(clHouseBlue));
    button->SetDisabledColor(QColor(0xCD, 0xCD, 0xCD));
    button->SetDisabledColorInUse(true);
    // Half of the 16 px side set below, which makes the square a circle; the two numbers belong
    // together.
    button->SetBorderRadius(8);
    button->SetBorderStyle(Qt::NoPen);
    button->SetGlyphMargin(0);
    button->setFixedSize(16, 16);
    return button;
}

TMyPanel *MakePanel(QWidget *parent, const char *name)
{
    auto *panel = new TMyPanel(parent);
    panel->setObjectName(QLatin1String(name));
    panel->SetParentColor(true);
    panel->SetBorderStyle(Qt::NoPen);
    return panel;
}

// Constructing the layout with the widget installs it there at once. The margins are set even when
// 0, since the style's default margins would apply otherwise.
QVBoxLayout *StackIn(QWidget *widget, int margin, int spacing)
{
    auto *layout = new QVBoxLayout(widget);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(spacing);
    return layout;
}

void SetUnderline(TMyLabel *label, bool underline)
{
    // font() gives a copy, so the change takes effect only through setFont; family and size stay
    // as they were.
    QFont font = label->font();
    font.setUnderline(underline);
    label->setFont(font);
}
