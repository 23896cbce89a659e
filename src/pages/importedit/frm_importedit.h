#pragma once

#include <QFrame>

class QKeyEvent;
class TBatch;
class TFrame_StatBar;
class TOMConfig;

// First page: photos enter the batch here. For now an empty frame that the
// main window can place, switch to and send Ctrl+A to; the grid, the import
// commands and dropped files arrive with the page itself.
class TFrame_ImportEdit : public QFrame
{
    Q_OBJECT

public:
    TFrame_ImportEdit(TOMConfig *config, TFrame_StatBar *statBar, TBatch *batch, QWidget *parent);
    Q_DISABLE_COPY(TFrame_ImportEdit)

    // Key-down handler of the thumbnail grid; Ctrl+A runs "Select All".
    void MViewKeyDown(QKeyEvent *event);

signals:
    void SelectAllRequested();

private:
    TOMConfig *FConfig;
    TFrame_StatBar *FStatBar;
    TBatch *FBatch;
};
