#pragma once

#include <QList>
#include <QStringList>
#include <QTextCharFormat>
#include <QTextCursor>

#include "controls/mypanel.h"

class QTextEdit;

// One link of the shown text: its address and the character range of its
// visible text, first and last index inclusive.
struct THintLink
{
    QString URL;
    int First = 0;
    int Last = 0;
};

// The yellow hint box: shows a help text from the program's resources written
// in a small tag markup, and grows to fit it when AutoSize is on.
class TMyHintWnd : public TMyPanel
{
    Q_OBJECT
    Q_DISABLE_COPY(TMyHintWnd)

public:
    explicit TMyHintWnd(QWidget *parent = nullptr);
    ~TMyHintWnd() override;

    const QStringList &ResIdList() const { return FResIdList; }
    void SetResIdList(const QStringList &names);
    int ResIdIndex() const { return FResIdIndex; }
    void SetResIdIndex(int index);
    // Shows the named text resource; false (text unchanged) when there is none.
    bool LoadTextFromRes(const QString &name);
    QString Text() const { return FText; }
    void SetText(const QString &text);
    // Rebuilds the display from Text.
    void UpdateRE();

    QColor LinkColor() const { return FLinkColor; }
    void SetLinkColor(const QColor &color);
    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool autoSize);

    const QList<THintLink> &Links() const { return FLinks; }
    // The first link whose range holds the character, -1 when none.
    int LinkIndexAt(int charIndex) const;
    // The index of the character under a point of the box, -1 when none.
    int CharIndexAt(const QPoint &pos) const;
    // The display, for reading the rendered document.
    const QTextEdit *RichEdit() const { return FRichEdit; }

    // The message shown when a resource of the list is missing.
    static QString NotFoundMessage(const QString &name);

signals:
    void urlClicked(const QString &url);

protected:
    void Click(const QPoint &pos) override;
    void resizeEvent(QResizeEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void PlaceRichEdit();
    void REResizeRequest();
    void ApplyTag(const QString &chunk, int tagEnd);
    void ApplyParagraphMeasure(QChar which, int value);
    void InsertText(const QString &text);
    QTextCharFormat DefaultFormat() const;

    QStringList FResIdList;
    QList<THintLink> FLinks;
    QTextEdit *FRichEdit = nullptr;
    int FResIdIndex = -1;
    QString FText;
    QColor FLinkColor = Qt::blue;
    bool FAutoSize = false;
    bool FBusy = false;

    // Markup state while the display is rebuilt.
    QTextCursor FCursor;
    QTextCharFormat FFormat;
    QTextCharFormat FSavedLinkFormat;
    bool FHasSavedLinkFormat = false;
};
