/*
 * Shows the built-in help by writing the embedded HTML to disk and pointing a text browser at that
 * copy. The constructor sets up the browser and loads the start document at once, so a failed
 * lookup, read or write throws out of it. Afterwards, events of the browser and its viewport pass
 * through the event filter, and clicked links go to the anchor handler.
 */
#include "frm_help.h"

#include <QDesktopServices>
#include <QDir>
#include <QDirIterator>
#include <QKeyEvent>
#include <QTextBrowser>
#include <QVBoxLayout>

#include <stdexcept>

#include "app/appresources.h"
#include "batch/appdatafolder.h"
#include "platform/shell/shownpath.h"
#include "platform/shell/wholefile.h"

namespace {

const QString HtmlResourceFolder = QStringLiteral(":/html");

// Resource paths are case-sensitive, so the folder is walked and the names compared. An empty
// result means that no file matched.
QString FindHtmlResource(const QString &name)
{
    QDirIterator it(HtmlResourceFolder, QDir::Files);
    while (it.hasNext()) {
        it.next();
        if (it.fileName().compare(name, Qt::CaseInsensitive) == 0)
            return it.filePath();
    }
    return QString();
}

QString FileNameOfResource(const QString &name)
{
    QString fileName = name;
    const qsizetype underscore = fileName.lastIndexOf(QLatin1Char('_'));
    // Only the last underscore changes: "index_htm" becomes "index.htm", "a_b_htm" becomes
    // "a_b.htm". A name without one stays as it is.
    if (underscore >= 0)
        fileName[underscore] = QLatin1Char('.');
    return fileName;
}

[[noreturn]] void Fail(const QString &message)
{
    throw std::runtime_error(message.toStdString());
}

} // namespace

TFrame_Help::TFrame_Help(QWidget *parent)
    : QFrame(parent), WB(new QTextBrowser(this))
{
    setObjectName(QStringLiteral("frm_Help"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(WB);

    WB->setObjectName(QStringLiteral("WB"));
    WB->setFrameShape(QFrame::NoFrame);
    // Tab reaches the page, so that the keys scroll it and step through its links.
    WB->setFocusPolicy(Qt::StrongFocus);
    WB->setContextMenuPolicy(Qt::NoContextMenu);
    WB->viewport()->setContextMenuPolicy(Qt::NoContextMenu);
    // Links are ours to route: anchors scroll the page, anything else leaves it.
    WB->setOpenLinks(false);
    WB->setOpenExternalLinks(false);
    connect(WB, &QTextBrowser::anchorClicked, this, &TFrame_Help::WBAnchorClicked);

    // Both need the filter: keys go to the browser, mouse events to its viewport.
    WB->installEventFilter(this);
    WB->viewport()->installEventFilter(this);

    // The page starts off; the main window enables and shows it when its tab becomes active.
    setEnabled(false);
    hide();

    ShowResourceHtml(WB, QStringLiteral("index_htm"));
}

void TFrame_Help::ShowResourceHtml(QTextBrowser *browser, const QString &name)
{
    // Must come before the lookup, which finds nothing until the resources are registered.
    InitAppResources();
    const QString resource = FindHtmlResource(name);
    if (resource.isEmpty())
        Fail(QStringLiteral("The help document \"%1\" is missing from the program.").arg(name));

    QFile in(resource);
    if (!in.open(QIODevice::ReadOnly))
        Fail(QStringLiteral("Could not read the help document \"%1\".").arg(name));
    const QByteArray bytes = in.readAll();

    // The name is appended directly, so AppDataFolder has to end with a separator.
    const QString target = AppDataFolder + FileNameOfResource(name);
    QString why;
    if (!writeWholeFile(target, bytes, &why))
        Fail(QStringLiteral("Could not write the help file %1: %2. Check that you have the "
                            "necessary rights in %3.")
                 .arg(shownPath(target), why,
                      shownPath(AppDataFolder)));

    browser->setSource(QUrl::fromLocalFile(target));
}

bool TFrame_Help::eventFilter(QObject *watched, QEvent *event)
{
    if (HelpMouseHook(event) || HelpKeyboardHook(event))
        return true;
    return QFrame::eventFilter(watched, event);
}

bool TFrame_Help::HelpMouseHook(QEvent *event) const
{
    return event->type() == QEvent::ContextMenu;
}

// F5 would reload the document in a browser; here it is swallowed while the
// page is visible, and other pages get their keys as usual.
bool TFrame_Help::HelpKeyboardHook(QEvent *event) const
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    // Qt sends this ahead of the key press; accepting F5 here as well covers all three key events.
    case QEvent::ShortcutOverride:
        return isVisible() && static_cast<QKeyEvent *>(event)->key() == Qt::Key_F5;
    default:
        return false;
    }
}

void TFrame_Help::WBAnchorClicked(const QUrl &url)
{
    // A bare "#part" link resolves to the current document plus that fragment, so it matches below
    // once fragments are ignored. A link to another file does not match and goes to the desktop's
    // handler.
    const QUrl resolved = WB->source().resolved(url);
    if (resolved.matches(WB->source(), QUrl::RemoveFragment)) {
        WB->scrollToAnchor(url.fragment());
        return;
    }
    QDesktopServices::openUrl(resolved);
}
