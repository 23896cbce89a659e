#pragma once

#include <QDialog>

class QCheckBox;
class QComboBox;
class QRadioButton;
class TMyLabel;
struct TFlickrUploadOptions;

// "More Flickr options" for the photos selected on the upload page: who
// may see them, safety level, content type, hidden from public areas, with
// the account's defaults marked. The handlers write into Current while the
// dialog is open, so the caller passes a copy and keeps it only on OK.
class TFlickrAdvOptDialog : public QDialog
{
    Q_OBJECT

public:
    explicit TFlickrAdvOptDialog(QWidget *owner);
    ~TFlickrAdvOptDialog() override;
    Q_DISABLE_COPY(TFlickrAdvOptDialog)

    TFlickrUploadOptions *Current = nullptr;
    const TFlickrUploadOptions *Defaults = nullptr;

    void FormShow();
    void RB_AnyoneClick();
    void RB_OnlyYouClick();
    void CB_SafetyLevelChange();
    void CB_ContentTypeChange();
    void CB_HidePublicChange();
    void bt_ApplyClick();
    void bt_CancelClick();

    TMyLabel *label_Title;
    TMyLabel *label_WhoSeePhoto;
    QRadioButton *RB_OnlyYou;
    QCheckBox *CB_Friends;
    QCheckBox *CB_Family;
    QRadioButton *RB_Anyone;
    TMyLabel *label_SafetyLevel;
    QComboBox *CB_SafetyLevel;
    TMyLabel *label_ContentType;
    QComboBox *CB_ContentType;
    TMyLabel *label_HidePublic;
    QComboBox *CB_HidePublic;
    TMyLabel *label_Default;
    TMyLabel *bt_Apply;
    TMyLabel *bt_Cancel;

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QComboBox *MakeList(const char *name, const char *labelName, const QString &caption, int top,
                        const QStringList &items, TMyLabel **label);
    // Marks the default item and selects the current one (codes from 1).
    void ShowList(QComboBox *list, const QStringList &items, int defaultCode, int currentCode);
    void ShowPrivacy();

    QStringList FSafetyItems;
    QStringList FContentItems;
    QStringList FHiddenItems;
};
