// Drives the Import/Edit page offscreen: adds photos until every thumbnail
// is in the grid, then turns the first ROTATE of them clockwise and resizes
// them to WIDTH pixels wide, timing each step and the longest event-loop
// stall while adding and while turning. Prints one "name value" line per
// figure.
// Usage: bench-importedit ROTATE WIDTH BATCHDIR PHOTO...
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <cstdio>

#include "batch/batch.h"
#include "batch/omconfig.h"
#include "kit/frm_statbar.h"
#include "pages/importedit/frm_importedit.h"
#include "pages/importedit/resizepanel.h"
#include "platform/fonts/appfonts.h"
#include "widgets/mview.h"

namespace {

// The longest gap between the ticks of a 5 ms timer while it runs.
class TStallMeter
{
public:
    TStallMeter()
    {
        FTicker.setInterval(5);
        QObject::connect(&FTicker, &QTimer::timeout, [this] {
            FLongest = std::max(FLongest, FSinceTick.nsecsElapsed() / 1e6);
            FSinceTick.restart();
        });
    }
    void Start()
    {
        FLongest = 0;
        FSinceTick.start();
        FTicker.start();
    }
    double Stop()
    {
        FTicker.stop();
        return FLongest;
    }

private:
    QTimer FTicker;
    QElapsedTimer FSinceTick;
    double FLongest = 0;
};

// Runs the event loop until the page's run has ended; seconds since `clock`.
// The loop sleeps between events, so the wait takes no core from the page.
double WaitIdle(const TFrame_ImportEdit &page, const QElapsedTimer &clock)
{
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (!page.IsBusy())
            loop.quit();
    });
    poll.start(5);
    if (page.IsBusy())
        loop.exec();
    return clock.nsecsElapsed() / 1e9;
}

bool EveryThumbnailShown(const MView &grid, int expected)
{
    if (grid.imageCount() != expected)
        return false;
    for (int i = 0; i < grid.imageCount(); ++i)
        if (grid.image(i).isNull())
            return false;
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 5) {
        std::fputs("usage: bench-importedit ROTATE WIDTH BATCHDIR PHOTO...\n", stderr);
        return 2;
    }
    registerAppFonts();
    const int rotateCount = args.at(1).toInt();
    const QString width = args.at(2);
    QStringList photos;
    for (int i = 4; i < args.size(); ++i)
        photos.append(QFileInfo(args.at(i)).absoluteFilePath());

    QTemporaryDir settings;
    TOMConfig config(settings.filePath(QStringLiteral("ombrelle.ini")));
    QWidget window;
    window.resize(952, 600);
    auto *statBar = new TFrame_StatBar(&window);
    TBatch batch;
    batch.BasePath = QFileInfo(args.at(3)).absoluteFilePath() + u'/';
    auto *page = new TFrame_ImportEdit(&config, statBar, &batch, &window);
    page->setGeometry(0, 0, 952, 570);
    page->setEnabled(true);
    page->show();
    window.show();
    MView &grid = *page->MView;
    TStallMeter stall;
    QTextStream out(stdout);

    QElapsedTimer clock;
    clock.start();
    stall.Start();
    page->AddFiles(photos);
    double fill = WaitIdle(*page, clock);
    grid.viewport()->repaint();
    fill = clock.nsecsElapsed() / 1e9;
    const double addStall = stall.Stop();
    if (!EveryThumbnailShown(grid, int(photos.size()))) {
        std::fprintf(stderr, "only %d of %d photos are in the grid with a thumbnail\n", grid.imageCount(),
                     int(photos.size()));
        return 1;
    }
    out << "fill_seconds " << fill << "\n"
        << "add_longest_stall_ms " << addStall << "\n";

    grid.deselectAll();
    for (int i = 0; i < std::min(rotateCount, grid.imageCount()); ++i)
        grid.addToSelection(i);
    clock.restart();
    stall.Start();
    page->menu_RotateCWClick();
    const double rotate = WaitIdle(*page, clock);
    const double rotateStall = stall.Stop();
    out << "rotate_seconds " << rotate << "\n"
        << "rotate_longest_stall_ms " << rotateStall << "\n";

    for (int i = 0; i < std::min(rotateCount, grid.imageCount()); ++i)
        grid.addToSelection(i);
    page->panel_Resize->LE_Width->setText(width);
    page->panel_Resize->LE_Height->setText(QStringLiteral("?"));
    clock.restart();
    page->bt_ResizeConfirmClick();
    const double resize = WaitIdle(*page, clock);
    out << "resize_seconds " << resize << "\n";
    for (int i = 0; i < std::min(rotateCount, grid.imageCount()); ++i)
        out << "work_file " << batch.GetItem(grid.imageID(i))->CurFile << "\n";
    return 0;
}
