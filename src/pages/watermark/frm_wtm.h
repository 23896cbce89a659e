#pragma once

#include <QFrame>

#include <functional>

class TBatch;
class TFrame_StatBar;
class TOMConfig;

// Second page: watermark layers over a preview. For now an empty frame that
// carries the not-applied flag the main window checks before Save/Upload.
class TFrame_WTM : public QFrame
{
    Q_OBJECT

public:
    TFrame_WTM(TOMConfig *config, TFrame_StatBar *statBar, TBatch *batch, QWidget *parent);
    Q_DISABLE_COPY(TFrame_WTM)

    // Set when a layer is added, cleared by "Apply".
    bool LayersNotApplied = false;
    // Page change of the main window, called after "Apply" when the user
    // asked to go on to Save/Upload.
    std::function<void(int)> OnShowPage;

private:
    TOMConfig *FConfig;
    TFrame_StatBar *FStatBar;
    TBatch *FBatch;
};
