#pragma once

#include <QDialog>

class TMyLabel;

// Shown after a save (mode 0) or an upload (mode 1) finished: open the
// result, go on (result 2), start a new batch (3) or close the program (4).
class TEndForm : public QDialog
{
    Q_OBJECT

public:
    explicit TEndForm(QWidget *parent);
    Q_DISABLE_COPY(TEndForm)

    void SetMode(int mode);
    int Mode() const { return FMode; }

    // The folder that was saved to, or the web page of the uploaded photos.
    QString Target;

    TMyLabel *label_MsgTitle;
    TMyLabel *label_AddDescr;
    TMyLabel *label_LinkGoto;
    TMyLabel *label_LinkBack;
    TMyLabel *label_LinkNewBatch;
    TMyLabel *label_LinkClose;

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    TMyLabel *MakeLink(const char *name, const QRect &geometry, int tag,
                       const QStringList &captions, bool grey);
    void label_LinkClick(TMyLabel *sender);
    void label_LinkGotoClick();

    int FMode = 0;
};
