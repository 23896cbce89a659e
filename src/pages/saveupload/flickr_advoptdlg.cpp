#include "flickr_advoptdlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QRadioButton>

#include "controls/mylabel.h"
#include "controls/tcolor.h"
#include "flickr/flickruploadoptions.h"
#include "kit/appstyle.h"

namespace {

constexpr int PrivacyAnyone = 1;
constexpr int PrivacyFriends = 2;
constexpr int PrivacyFamily = 3;
constexpr int PrivacyFriendsFamily = 4;
constexpr int PrivacyOnlyYou = 5;

TMyLabel *MakeCaption(QWidget *parent, const char *name, const QRect &geometry, const QString &caption)
{
    TMyLabel *label = MakeTextLabel(parent, name);
    label->setGeometry(geometry);
    label->setFont(AppFont(9, true));
    label->SetFontColor(TColorToQColor(clHouseDarkGrey));
    label->SetTextMargin(0);
    label->SetCaptions({caption});
    return label;
}

} // namespace

TFlickrAdvOptDialog::TFlickrAdvOptDialog(QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("FlickrAdvOptDialog"));
    setFixedSize(438, 240);
    SetWhiteBackground(this);
    setFont(AppFont(9, false));

    label_Title = MakeCaption(this, "label_Title", QRect(15, 10, 300, 26), QStringLiteral("More Flickr options"));
    label_Title->setFont(AppFont(13, false));
    label_Title->SetFontColor(TColorToQColor(clHouseBlue));

    label_WhoSeePhoto = MakeCaption(this, "label_WhoSeePhoto", QRect(15, 48, 190, 20),
                                    QStringLiteral("Who can see this photo?"));
    label_WhoSeePhoto->SetCaptions({QStringLiteral("Who can see this photo?"), QStringLiteral("Who can see the photos?")});
    RB_OnlyYou = new QRadioButton(QStringLiteral("Only You"), this);
    RB_OnlyYou->setObjectName(QStringLiteral("RB_OnlyYou"));
    RB_OnlyYou->setGeometry(15, 72, 190, 20);
    CB_Friends = new QCheckBox(QStringLiteral("Your friends"), this);
    CB_Friends->setObjectName(QStringLiteral("CB_Friends"));
    CB_Friends->setGeometry(35, 94, 170, 20);
    CB_Family = new QCheckBox(QStringLiteral("Your family"), this);
    CB_Family->setObjectName(QStringLiteral("CB_Family"));
    CB_Family->setGeometry(35, 116, 170, 20);
    RB_Anyone = new QRadioButton(QStringLiteral("Anyone"), this);
    RB_Anyone->setObjectName(QStringLiteral("RB_Anyone"));
    RB_Anyone->setGeometry(15, 146, 190, 20);

    FSafetyItems = {QStringLiteral("Safety"), QStringLiteral("Moderate"), QStringLiteral("Restricted")};
    FContentItems = {QStringLiteral("Photo"), QStringLiteral("Screenshot"), QStringLiteral("Other")};
    FHiddenItems = {QStringLiteral("No, don't hide"), QStringLiteral("Yes, hide")};
    CB_SafetyLevel = MakeList("CB_SafetyLevel", "label_SafetyLevel", QStringLiteral("Safety level:"), 48,
                              FSafetyItems, &label_SafetyLevel);
    CB_ContentType = MakeList("CB_ContentType", "label_ContentType", QStringLiteral("Content type:"), 98,
                              FContentItems, &label_ContentType);
    CB_HidePublic = MakeList("CB_HidePublic", "label_HidePublic", QStringLiteral("Hide from public site areas?"), 148,
                             FHiddenItems, &label_HidePublic);

    label_Default = MakeCaption(this, "label_Default", QRect(0, 0, 10, 10), QStringLiteral(" (default)"));
    label_Default->hide();

    bt_Apply = MakeButton(this, "bt_Apply", QRect(15, 195, 73, 33), {QStringLiteral("Apply")},
                          TColorToQColor(clHouseBlue));
    bt_Cancel = MakeButton(this, "bt_Cancel", QRect(94, 195, 73, 33), {QStringLiteral("Cancel")},
                           TColorToQColor(clHouseLightGrey));

    connect(RB_Anyone, &QRadioButton::clicked, this, &TFlickrAdvOptDialog::RB_AnyoneClick);
    connect(RB_OnlyYou, &QRadioButton::clicked, this, &TFlickrAdvOptDialog::RB_OnlyYouClick);
    connect(CB_SafetyLevel, &QComboBox::activated, this, &TFlickrAdvOptDialog::CB_SafetyLevelChange);
    connect(CB_ContentType, &QComboBox::activated, this, &TFlickrAdvOptDialog::CB_ContentTypeChange);
    connect(CB_HidePublic, &QComboBox::activated, this, &TFlickrAdvOptDialog::CB_HidePublicChange);
    connect(bt_Apply, &TMyLabel::clicked, this, &TFlickrAdvOptDialog::bt_ApplyClick);
    connect(bt_Cancel, &TMyLabel::clicked, this, &TFlickrAdvOptDialog::bt_CancelClick);
}

TFlickrAdvOptDialog::~TFlickrAdvOptDialog() = default;

QComboBox *TFlickrAdvOptDialog::MakeList(const char *name, const char *labelName, const QString &caption, int top,
                                          const QStringList &items, TMyLabel **label)
{
    *label = MakeCaption(this, labelName, QRect(225, top, 200, 20), caption);
    auto *list = new QComboBox(this);
    list->setObjectName(QLatin1String(name));
    list->setGeometry(225, top + 22, 198, 22);
    list->addItems(items);
    list->setStyleSheet(QStringLiteral("QComboBox { background: %1; border: 1px solid grey; }")
                            .arg(TColorToQColor(clHouseInputYellow).name()));
    return list;
}

void TFlickrAdvOptDialog::ShowList(QComboBox *list, const QStringList &items, int defaultCode, int currentCode)
{
    const QString mark = label_Default->Caption();
    for (int i = 0; i < items.size(); ++i)
        list->setItemText(i, items.at(i) + (i == defaultCode - 1 ? mark : QString()));
    list->setCurrentIndex(currentCode >= 1 && currentCode <= items.size() ? currentCode - 1 : -1);
}

void TFlickrAdvOptDialog::ShowPrivacy()
{
    const QString mark = label_Default->Caption();
    const int byDefault = Defaults->Privacy;
    RB_Anyone->setText(QStringLiteral("Anyone") + (byDefault == PrivacyAnyone ? mark : QString()));
    RB_OnlyYou->setText(QStringLiteral("Only You") + (byDefault != PrivacyAnyone ? mark : QString()));
    const bool friendsDefault = byDefault == PrivacyFriends || byDefault == PrivacyFriendsFamily;
    const bool familyDefault = byDefault == PrivacyFamily || byDefault == PrivacyFriendsFamily;
    CB_Friends->setText(QStringLiteral("Your friends") + (friendsDefault ? mark : QString()));
    CB_Family->setText(QStringLiteral("Your family") + (familyDefault ? mark : QString()));

    const int privacy = Current->Privacy;
    if (privacy == PrivacyAnyone) {
        RB_Anyone->setChecked(true);
        RB_AnyoneClick();
        return;
    }
    RB_OnlyYou->setChecked(true);
    RB_OnlyYouClick();
    CB_Friends->setChecked(privacy == PrivacyFriends || privacy == PrivacyFriendsFamily);
    CB_Family->setChecked(privacy == PrivacyFamily || privacy == PrivacyFriendsFamily);
}

void TFlickrAdvOptDialog::FormShow()
{
    if (!Current || !Defaults)
        return;
    ShowList(CB_SafetyLevel, FSafetyItems, Defaults->SafetyLevel, Current->SafetyLevel);
    ShowList(CB_ContentType, FContentItems, Defaults->ContentType, Current->ContentType);
    ShowList(CB_HidePublic, FHiddenItems, Defaults->Hidden, Current->Hidden);
    ShowPrivacy();
    CB_SafetyLevel->setFocus();
}

void TFlickrAdvOptDialog::RB_AnyoneClick()
{
    CB_Friends->setChecked(false);
    CB_Family->setChecked(false);
    CB_Friends->setEnabled(false);
    CB_Family->setEnabled(false);
    if (Current)
        Current->Privacy = PrivacyAnyone;
}

void TFlickrAdvOptDialog::RB_OnlyYouClick()
{
    CB_Friends->setEnabled(true);
    CB_Family->setEnabled(true);
}

void TFlickrAdvOptDialog::CB_SafetyLevelChange()
{
    if (Current && CB_SafetyLevel->currentIndex() >= 0)
        Current->SafetyLevel = CB_SafetyLevel->currentIndex() + 1;
}

void TFlickrAdvOptDialog::CB_ContentTypeChange()
{
    if (Current && CB_ContentType->currentIndex() >= 0)
        Current->ContentType = CB_ContentType->currentIndex() + 1;
}

void TFlickrAdvOptDialog::CB_HidePublicChange()
{
    if (Current && CB_HidePublic->currentIndex() >= 0)
        Current->Hidden = CB_HidePublic->currentIndex() + 1;
}

void TFlickrAdvOptDialog::bt_ApplyClick()
{
    if (Current) {
        const bool friends = CB_Friends->isChecked();
        const bool family = CB_Family->isChecked();
        if (RB_Anyone->isChecked())
            Current->Privacy = PrivacyAnyone;
        else if (friends && family)
            Current->Privacy = PrivacyFriendsFamily;
        else if (friends)
            Current->Privacy = PrivacyFriends;
        else if (family)
            Current->Privacy = PrivacyFamily;
        else
            Current->Privacy = PrivacyOnlyYou;
    }
    accept();
}

void TFlickrAdvOptDialog::bt_CancelClick()
{
    reject();
}

void TFlickrAdvOptDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    FormShow();
}

void TFlickrAdvOptDialog::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        bt_CancelClick();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TFlickrAdvOptDialog::paintEvent(QPaintEvent *event)
{
    QDialog::paintEvent(event);
    PaintDialogFrame(this, TColorToQColor(clHousePink));
}
