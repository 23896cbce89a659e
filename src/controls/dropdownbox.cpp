/*
 * Signals DropDown before the base class opens the list, CloseUp after closing.
 */
#include "controls/dropdownbox.h"

void TDropDownBox::showPopup()
{
    emit DropDown();
    QComboBox::showPopup();
}

void TDropDownBox::hidePopup()
{
    QComboBox::hidePopup();
    emit CloseUp();
}
