#pragma once

class QString;
class QVBoxLayout;
class QWidget;
class TMyLabel;
class TMyPanel;
enum class TGlyph;

// The look of the import page's own widgets: its menu entries, buttons and
// panels.

// An entry of the tools menu: a glyph and blue text on the panel's colour.
TMyLabel *MakeMenuEntry(QWidget *parent, const char *name, const QString &caption, TGlyph glyph);
// A rounded button: white text on blue.
TMyLabel *MakePageButton(QWidget *parent, const char *name, const QString &caption);
// A 16 x 16 round glyph button of the paging strip.
TMyLabel *MakePagingButton(QWidget *parent, const char *name, TGlyph glyph);
// A borderless panel in its parent's colour.
TMyPanel *MakePanel(QWidget *parent, const char *name);
// A vertical layout of the widget, with the given margin and spacing.
QVBoxLayout *StackIn(QWidget *widget, int margin = 0, int spacing = 0);
// Menu entries are underlined while they can be clicked.
void SetUnderline(TMyLabel *label, bool underline);
