// Drives the watermark page offscreen: Apply of a layer file to a set of
// photos, with the longest event-loop stall during it, then the time to
// redraw the preview at fit-to-window while a layer is dragged and while a
// slider moves. Prints one "name value" line per figure.
// Usage: bench-wtmpage LAYERS.json OUTDIR PHOTO...
#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QListWidget>
#include <QSlider>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <cstdio>

#include "batch/batch.h"
#include "batch/omconfig.h"
#include "kit/frm_statbar.h"
#include "pages/watermark/frm_wtm.h"
#include "pages/watermark/wtmlayerlist.h"
#include "platform/fonts/appfonts.h"
#include "widgets/mview.h"
#include "widgets/pview.h"

namespace {

double Median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

// Times `frames` synchronous repaints of the preview after `change`.
QList<double> FrameTimes(PView *view, int frames, const std::function<void(int)> &change)
{
    QList<double> times;
    for (int i = 0; i < frames; ++i) {
        QElapsedTimer clock;
        clock.start();
        change(i);
        view->viewport()->repaint();
        times.append(clock.nsecsElapsed() / 1e6);
    }
    return times;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4) {
        std::fputs("usage: bench-wtmpage LAYERS.json OUTDIR PHOTO...\n", stderr);
        return 2;
    }
    registerAppFonts();
    QTemporaryDir settings;
    TOMConfig config(settings.filePath(QStringLiteral("ombrelle.ini")));
    TFrame_StatBar statBar(nullptr);
    TBatch batch;
    batch.BasePath = QFileInfo(args.at(2)).absoluteFilePath() + u'/';
    batch.Path = batch.BasePath;
    auto *grid = new MView;
    for (int i = 3; i < args.size(); ++i) {
        const TBatchItem *item = batch.AddFile(QFileInfo(args.at(i)).absoluteFilePath());
        grid->setImageID(grid->appendImage(), item->ID);
    }
    grid->deselectAll();
    TFrame_WTM page(&config, &statBar, &batch, nullptr);
    page.SetTextPresetFile(settings.filePath(QStringLiteral("txtpresets.ini")));
    page.SetGrid(grid);
    page.resize(1280, 860);
    page.show();
    QString error;
    if (!page.LoadLayers(args.at(1), error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }

    // The longest gap between ticks of a 5 ms timer while Apply runs.
    QElapsedTimer sinceTick;
    double longestStall = 0;
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestStall = std::max(longestStall, sinceTick.nsecsElapsed() / 1e6);
        sinceTick.restart();
    });
    QElapsedTimer applyClock;
    QEventLoop waitForApply;
    QObject::connect(&page, &TFrame_WTM::ApplyFinished, &waitForApply, &QEventLoop::quit);
    applyClock.start();
    sinceTick.start();
    ticker.start();
    page.bt_WTMApplyClick();
    if (page.ApplyRunning())
        waitForApply.exec();
    const double applySeconds = applyClock.nsecsElapsed() / 1e9;
    ticker.stop();

    // Back to the layers shown, at fit-to-window, on the first photo.
    for (int row = 0; row < page.LayerCount(); ++row)
        page.panel_Layers->CLB_Layers->item(row)->setCheckState(Qt::Checked);
    page.PreviewPhoto(0);
    page.bt_FitToWndClick();
    PView *view = page.PView1;
    view->viewport()->repaint();
    int dragged = -1;
    for (int row = 0; row < page.LayerCount() && dragged < 0; ++row)
        if (!page.Layer(row)->Tiled)
            dragged = page.Layer(row)->ObjectHandle;
    const QRect start = page.Engine().Objects().object(dragged)->rect;
    const QList<double> drag = FrameTimes(view, 60, [&](int i) {
        page.Engine().Objects().object(dragged)->rect = start.translated(i * 20, i * 10);
        page.PViewObjectMoveResize(dragged);
    });
    page.SelectRow(0);
    const QList<double> slider = FrameTimes(view, 60, [&](int i) { page.panel_Tools->TB_Opacity->setValue(60 + i * 3); });
    QList<double> all = drag + slider;

    QTextStream out(stdout);
    out << "apply_seconds " << applySeconds << "\n"
        << "apply_longest_stall_ms " << longestStall << "\n"
        << "frame_drag_median_ms " << Median(drag) << "\n"
        << "frame_slider_median_ms " << Median(slider) << "\n"
        << "frame_median_ms " << Median(all) << "\n"
        << "frame_worst_ms " << *std::max_element(all.begin(), all.end()) << "\n";
    return 0;
}
