#pragma once

#include <QDialog>

#include <array>

class TMyLabel;

// The program's one message dialog. A caller picks a message kind with
// SetKind, may set Detail (appended to the message), runs exec() and reads
// the pressed button: 1, 2 or 3 for BT_1 to BT_3, 5 for bt_Cancel or when
// the dialog was closed without a button.
class TErrorDlg : public QDialog
{
    Q_OBJECT

public:
    explicit TErrorDlg(QWidget *parent);
    ~TErrorDlg() override;
    Q_DISABLE_COPY(TErrorDlg)

    // Kinds 0 to 10 choose title, message, explanation and buttons; -1 keeps
    // the current choice. Clears Detail.
    void SetKind(int kind);
    int Kind() const { return FKind; }

    QString Detail;

    TMyLabel *label_MsgTitle;
    TMyLabel *label_Msg;
    TMyLabel *label_Expl;
    TMyLabel *BT_1;
    TMyLabel *BT_2;
    TMyLabel *BT_3;
    TMyLabel *bt_Cancel;

    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // Caption indexes of title, BT_1, BT_2, BT_3, bt_Cancel, message and
    // explanation; -1 hides the control.
    enum { IdxTitle, IdxBT1, IdxBT2, IdxBT3, IdxCancel, IdxMsg, IdxExpl, IdxCount };
    using TKindRow = std::array<int, IdxCount>;

    void BuildLabels();
    void BuildButtons();
    void FormShow();
    void LayoutLabels();
    void BT_XClick(TMyLabel *sender);
    void SaveCursor();
    void RestoreCursor();

    int FKind = 0;
    TKindRow FIndexes{};
    bool FCursorSaved = false;
};

// The one instance, created with the main window and alive for the whole run.
extern TErrorDlg *ErrorDlg;

// The answers of AskAboutUnsavedPhotos.
enum TUnsavedAnswer { uaSave = 1, uaDiscard = 2, uaGoBack = 5 };
// Asks what becomes of `count` photos whose edited results were neither
// saved nor uploaded, before they would be thrown away.
int AskAboutUnsavedPhotos(int count);

// The answers of AskBeforeBurningAgain.
enum TBurnAgainAnswer { baBurnAgain = 1, baSkip = 2, baCancel = 5 };
// Asks before layers are burned into `count` photos that already have them.
int AskBeforeBurningAgain(int count);
