#pragma once

#include <QFrame>

#include <functional>

class QProgressBar;
class QTimer;
class TMyLabel;
class TMyPanel;

// The status strip along the bottom of the main window. A long operation
// runs SetProcess, ShowBar, SetProgress after each item and HideBar(true).
class TFrame_StatBar : public QFrame
{
    Q_OBJECT

public:
    explicit TFrame_StatBar(QWidget *parent);
    Q_DISABLE_COPY(TFrame_StatBar)

    // Operation names, the caption indexes of label_ProcStat.
    enum { psNone, psLoading, psSaving, psIndexing, psImporting, psUploading, psRotating,
           psResizing, psUpdating, psWatermarking };

    void SetProcess(int captionIndex);
    void ShowBar();
    // Bar position PB1's maximum x done / total, and "done(total)"; then lets
    // pending events run so the window repaints during long loops.
    void SetProgress(int done, int total);
    void HideBar(bool delayed);
    // A line about a run that has ended (what it left out), shown a few
    // seconds, longer than the bar's delay so that it can be read.
    void ShowNote(const QString &text);
    // A "Cancel" link at the end of the strip, for a run that can stop
    // early; it hides itself once clicked.
    void ShowCancel(const std::function<void()> &onCancel);
    void HideCancel();

    TMyPanel *panel_StatBarControlsHolder;
    TMyLabel *label_ProcStat;
    TMyLabel *label_ExStat;
    QProgressBar *PB1;
    TMyLabel *label_Cancel;
    QTimer *HideTimer;

private:
    void HideTimerTimer();

    std::function<void()> FOnCancel;
};
