#pragma once

#include <QtGlobal>

#include <functional>
#include <memory>
#include <vector>

class QWidget;
class TMyLabel;

// One tab of a page switcher and what its page allows.
struct TPageTab
{
    bool Active = false;
    TMyLabel *Tab = nullptr;
    QWidget *Page = nullptr;
    bool AcceptFiles = false;
    bool NeedsBatch = false;
    bool ShowStatusBar = true;
};

// The tabs of a page switcher in index order. It only records which tab is
// active; its owner applies that to the screen in OnChange.
class TTabList
{
public:
    TTabList() = default;
    Q_DISABLE_COPY(TTabList)

    // Appends a tab; the label's "Tag" property becomes its index, and the
    // page is placed into PagesHolder, filling it. The record stays owned by
    // the list; the caller may change its flags.
    TPageTab *AddTab(TMyLabel *tab, QWidget *page);
    void SetActive(int index);

    int Count() const;
    TPageTab *Items(int index) const;

    int ActiveIndex = -1;
    QWidget *PagesHolder = nullptr;
    std::function<void()> OnChange;

private:
    std::vector<std::unique_ptr<TPageTab>> FTabs;
};
