#pragma once

#include <QDir>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <memory>

#include "batch/batch.h"
#include "batch/omconfig.h"
#include "kit/errdlg.h"
#include "kit/frm_statbar.h"

// What the main window lends a page, for page tests: a scratch data folder
// holding the settings file and the batch folder, and a window holding the
// error dialog, the status strip and the page. Made anew for every test
// (SetUp in init, TearDown in cleanup), so that nothing crosses tests.
struct TPageHost
{
    std::unique_ptr<QTemporaryDir> Dir;
    std::unique_ptr<TOMConfig> Config;
    std::unique_ptr<TBatch> Batch;
    std::unique_ptr<QWidget> Window;
    TFrame_StatBar *StatBar = nullptr;

    // A window of `size`, with `subfolders` made in the data folder.
    bool SetUp(QSize size, const QStringList &subfolders = {})
    {
        Dir = std::make_unique<QTemporaryDir>();
        if (!Dir->isValid())
            return false;
        for (const QString &name : subfolders)
            if (!QDir(Dir->path()).mkpath(name))
                return false;
        Config = std::make_unique<TOMConfig>(Path(QStringLiteral("ombrelle.ini")));
        Batch = std::make_unique<TBatch>();
        Batch->BasePath = Path(QStringLiteral("batches/"));
        Window = std::make_unique<QWidget>();
        Window->resize(size);
        ErrorDlg = new TErrorDlg(Window.get());
        StatBar = new TFrame_StatBar(Window.get());
        StatBar->setGeometry(0, size.height() - 20, size.width(), 16);
        return true;
    }

    // The page across the window, `height` pixels high, enabled and shown
    // as the tab list leaves the page in front.
    template <class Page>
    Page *AddPage(int height)
    {
        auto *page = new Page(Config.get(), StatBar, Batch.get(), Window.get());
        page->setGeometry(0, 0, Window->width(), height);
        page->setEnabled(true);
        page->show();
        return page;
    }

    bool Show()
    {
        Window->show();
        return QTest::qWaitForWindowExposed(Window.get());
    }

    // The window goes first, so that the page's runs end while the batch
    // and the settings they use still exist.
    void TearDown()
    {
        Window.reset();
        Batch.reset();
        Config.reset();
        Dir.reset();
    }

    QString Path(const QString &name) const { return Dir->filePath(name); }
};
