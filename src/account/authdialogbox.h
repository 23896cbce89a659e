#pragma once

#include <QDialog>

class QLineEdit;
class TMyLabel;

// The two steps of authorising Ombrelle on Flickr: step 0 explains and
// offers "Authorize...", step 1 waits for the user to come back from the
// browser with "READY". With OAuth, step 1 also takes the code that Flickr
// shows (Verifier); "READY" refuses anything but nine digits.
class TFlickr_AuthDlg : public QDialog
{
    Q_OBJECT

public:
    TFlickr_AuthDlg(QWidget *owner, bool withVerifier);
    ~TFlickr_AuthDlg() override;
    Q_DISABLE_COPY(TFlickr_AuthDlg)

    void SetStep(int step);
    int Step() const { return FStep; }
    // The code as Flickr shows it, once READY accepted it.
    QString Verifier() const { return FVerifier; }

    void bt_AuthClick();
    void bt_CancelClick();

    TMyLabel *label_Top;
    TMyLabel *label_Middle;
    TMyLabel *label_Bottom;
    TMyLabel *label_Verifier;
    QLineEdit *EB_Verifier;
    TMyLabel *bt_Auth;
    TMyLabel *bt_Cancel;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    TMyLabel *MakeText(const char *name, const QRect &geometry, const QStringList &captions);

    int FStep = 0;
    bool FWithVerifier;
    QString FVerifier;
};
