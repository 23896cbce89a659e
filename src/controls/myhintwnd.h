#ifndef OMBRELLE_CONTROLS_MYHINTWND_H
#define OMBRELLE_CONTROLS_MYHINTWND_H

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

    const QStringList &ResIdList() const { return m_ResIdList; }
    void SetResIdList(const QStringList &names);
    int ResIdIndex() const { return m_ResIdIndex; }
    void SetResIdIndex(int index);
    // Shows the named text resource; false (text unchanged) when there is none.
    bool LoadTextFromRes(const QString &name);
    QString Text() const { return m_Text; }
    void SetText(const QString &text);
    // Rebuilds the display from Text.
    void UpdateRE();

    QColor LinkColor() const { return m_LinkColor; }
    void SetLinkColor(const QColor &color);
    bool AutoSize() const { return m_AutoSize; }
    void SetAutoSize(bool autoSize);

    const QList<THintLink> &Links() const { return m_Links; }
    // The first link whose range holds the character, -1 when none.
    int LinkIndexAt(int charIndex) const;
    // The index of the character under a point of the box, -1 when none.
    int CharIndexAt(const QPoint &pos) const;
    // The display, for reading the rendered document.
    const QTextEdit *RichEdit() const { return m_RichEdit; }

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

    QStringList m_ResIdList;
    QList<THintLink> m_Links;
    QTextEdit *m_RichEdit = nullptr;
    int m_ResIdIndex = -1;
    QString m_Text;
    QColor m_LinkColor = Qt::blue;
    bool m_AutoSize = false;
    bool m_Busy = false;

    // Markup state while the display is rebuilt.
    QTextCursor m_Cursor;
    QTextCharFormat m_Format;
    QTextCharFormat m_SavedLinkFormat;
    bool m_HasSavedLinkFormat = false;
};

#endif
