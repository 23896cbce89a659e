#pragma once

#include <QFrame>

#include <functional>

class TBatch;
class TFrame_StatBar;
class TOMConfig;

// Third page: saving and uploading the results. For now an empty frame with
// the hook the main window calls when the user goes back to Import/Edit.
class TFrame_SaveUpload : public QFrame
{
    Q_OBJECT

public:
    TFrame_SaveUpload(TOMConfig *config, TFrame_StatBar *statBar, TBatch *batch, QWidget *parent);
    Q_DISABLE_COPY(TFrame_SaveUpload)

    // Folds the "Upload to Flickr" section away.
    void CollapseUploadSection();

    // Page change of the main window, called after "Start with new batch".
    std::function<void(int)> OnShowPage;

signals:
    void UploadSectionCollapsed();

private:
    TOMConfig *FConfig;
    TFrame_StatBar *FStatBar;
    TBatch *FBatch;
};
