#pragma once

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>
#include <functional>

#include "controls/mylabel.h"
#include "kit/end_dlg.h"
#include "kit/errdlg.h"
#include "kit/flickr_progressdlg.h"

// Runs `answer` on the next modal widget that opens, for dialogs that are
// driven rather than answered.
inline void WhenModalOpens(const std::function<void(QWidget *)> &answer)
{
    QTimer::singleShot(0, [answer] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal)
            return WhenModalOpens(answer);
        answer(modal);
    });
}

// Answers modal dialogs in order with the given results and records their
// names and messages (ErrorDlg: its message; a message box: its texts); one
// beyond the list is closed with 0.
class TDialogScript
{
public:
    explicit TDialogScript(QList<int> results = {}) : FResults(std::move(results))
    {
        QObject::connect(&FTimer, &QTimer::timeout, [this] { Poll(); });
        FTimer.start(5);
    }
    Q_DISABLE_COPY(TDialogScript)

    QStringList Shown;
    QString EndTarget;
    // Where the progress dialog stood, on the screen.
    QPoint ProgressCentre;

private:
    void Poll()
    {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        // The progress dialog holds the window during a run; it is not a question.
        if (qobject_cast<TFlickrProgressDlg *>(dialog)) {
            ProgressCentre = dialog->geometry().center();
            return;
        }
        QString shown = dialog->objectName();
        if (auto *errorDlg = qobject_cast<TErrorDlg *>(dialog))
            shown += u':' + errorDlg->label_Msg->Caption();
        if (auto *box = qobject_cast<QMessageBox *>(dialog))
            shown += u':' + box->text() + u'\n' + box->informativeText();
        if (auto *endForm = qobject_cast<TEndForm *>(dialog))
            EndTarget = endForm->Target;
        Shown << shown;
        dialog->done(FResults.isEmpty() ? 0 : FResults.takeFirst());
    }

    QList<int> FResults;
    QTimer FTimer;
};
