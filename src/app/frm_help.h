#pragma once

#include <QFrame>

class QTextBrowser;
class QUrl;

// The Help page: the help document built into the program, shown from a copy
// in the data folder. The view offers no context menu, ignores F5 and sends
// web links to the system's browser, so the page always shows the help.
class TFrame_Help : public QFrame
{
    Q_OBJECT

public:
    explicit TFrame_Help(QWidget *parent);
    Q_DISABLE_COPY(TFrame_Help)

    // Copies the HTML resource `name` (matched without regard to case) into
    // the data folder, its last '_' made a '.', and shows that file in
    // `browser`. Throws std::runtime_error naming the resource or the file.
    static void ShowResourceHtml(QTextBrowser *browser, const QString &name);

    QTextBrowser *WB;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool HelpMouseHook(QEvent *event) const;
    bool HelpKeyboardHook(QEvent *event) const;
    void WBAnchorClicked(const QUrl &url);
};
