/*
 * Keeps the records of a page switcher and stacks their pages in one grid cell. AddTab fills the
 * list; SetActive marks one record and then calls OnChange, which has to do the showing.
 * PagesHolder must be set before AddTab, or the page is not placed.
 */
#include "tablist.h"

#include <QGridLayout>
#include <QVariant>
#include <QWidget>

#include "controls/mylabel.h"

namespace {

// All pages share one cell of the holder's grid; only the visible one takes
// the space, so every page fills the holder.
void PlacePage(QWidget *holder, QWidget *page)
{
    auto *grid = qobject_cast<QGridLayout *>(holder->layout());
    if (!grid) {
        grid = new QGridLayout(holder);
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setSpacing(0);
    }
    page->setParent(holder);
    grid->addWidget(page, 0, 0);
}

} // namespace

TPageTab *TTabList::AddTab(TMyLabel *tab, QWidget *page)
{
    auto record = std::make_unique<TPageTab>();
    record->Tab = tab;
    record->Page = page;
    // Count() is read before the record is appended, so the first tab gets 0 and the second 1.
    if (tab)
        tab->setProperty("Tag", Count());
    if (PagesHolder && page)
        PlacePage(PagesHolder, page);
    FTabs.push_back(std::move(record));
    return FTabs.back().get();
}

void TTabList::SetActive(int index)
{
    // An index outside the list, such as -1, leaves no tab active.
    ActiveIndex = index;
    for (int i = 0; i < Count(); ++i)
        FTabs[size_t(i)]->Active = (i == ActiveIndex);
    if (OnChange)
        OnChange();
}

int TTabList::Count() const
{
    return int(FTabs.size());
}

TPageTab *TTabList::Items(int index) const
{
    return index >= 0 && index < Count() ? FTabs[size_t(index)].get() : nullptr;
}
