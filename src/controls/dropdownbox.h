#pragma once

#include <QComboBox>

// A drop-down list that says when its list opens and after it has closed,
// so a page can change the items shown only while the list is open.
class TDropDownBox : public QComboBox
{
    Q_OBJECT

public:
    using QComboBox::QComboBox;

    void showPopup() override;
    void hidePopup() override;

signals:
    void DropDown();
    void CloseUp();
};
