/*
 * Shows the watermark layers as a checkable list that can be reordered, and owns them in FRows.
 * List items and FRows share one order: row n in one is row n in the other, and Append and Remove
 * change both. A drag or a Move changes the items first; the model's signals then make
 * TakeOrderOfItems bring FRows into line through the layer address stored in each item. Clicks and
 * navigation keys are reported after the list has handled them, so receivers see the new
 * selection.
 */
#include "wtmlayerlist.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>

#include "controls/mylabel.h"
#include "controls/mypanel.h"
#include "kit/appstyle.h"
#include "pages/watermark/wtmlook.h"

using namespace WTMLook;

namespace {

const QColor RowText(102, 102, 102);
const QColor DisabledGrey(205, 205, 205);
// Used for the row's size as well as for centring the caption and glyph in it.
constexpr int RowHeight = 24;
// Width of the strip at the right end that holds the glyph. Painting and the hit test in
// OnDeleteGlyph both use it, so the drawn glyph and the clickable area stay together.
constexpr int DeleteGlyphZone = 20;

// Layer rows: silver when selected, white separators, check box, bold grey
// caption and the delete glyph at the right end.
class TLayerRowDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Fixes the height whatever the font and style would ask for; paint centres its content by the
    // same constant.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        return QSize(QStyledItemDelegate::sizeHint(option, index).width(), RowHeight);
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const QRect r = option.rect;
        const bool selected = option.state & QStyle::State_Selected;
        painter->fillRect(r, selected ? Silver : LightGrey);
        painter->setPen(Qt::white);
        // Each row but the first draws its top line and the last one adds a bottom line, so
        // neighbours share a single separator.
        if (index.row() > 0)
            painter->drawLine(r.topLeft(), r.topRight());
        if (index.row() == index.model()->rowCount() - 1)
            painter->drawLine(r.bottomLeft(), r.bottomRight());

        // Works on a copy because option is const. initStyleOption must fill it first: the style
        // needs to know that the item has a check box to tell where it goes.
        QStyleOptionViewItem check = option;
        initStyleOption(&check, index);
        const QWidget *widget = option.widget;
        QStyle *style = widget ? widget->style() : QApplication::style();
        // The base delegate asks the style for this same rectangle when it handles a click, so the
        // drawn box and the spot that toggles it agree.
        check.rect = style->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &check, widget);
        check.state = check.state & ~QStyle::State_HasFocus;
        check.state |= index.data(Qt::CheckStateRole).toInt() == Qt::Checked ? QStyle::State_On : QStyle::State_Off;
        style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &check, painter, widget);

        QFont font = AppFont(8, true);
        painter->setFont(font);
        painter->setPen(RowText);
        const int textHeight = QFontMetrics(font).height();
        // The space above the caption is also added to its left. With a text height of 14, d is 5;
        // in a row 200 wide at x 0 with the check box ending at x 17, the caption starts at 26, is
        // 155 wide and ends at 180, short of the glyph.
        const int d = (RowHeight - textHeight) / 2;
        const QRect text(check.rect.right() + 4 + d, r.top() + d, r.width() - check.rect.right() - DeleteGlyphZone - 8,
                         textHeight);
        painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter, index.data(Qt::DisplayRole).toString());

        // In a row 200 wide at x 0, right() is 199, so the circle covers x 183 to 194. Vertically
        // it starts 6 pixels down, in the middle of the 24.
        const QRect glyph(r.right() - DeleteGlyphZone + 4, r.top() + (RowHeight - 12) / 2, 12, 12);
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor(200, 60, 60));
        painter->drawEllipse(glyph);
        painter->setPen(QPen(Qt::white, 1.6));
        // QRect's right and bottom are one less than position plus size, hence 4 on one side and 3
        // on the other: inside the 12 pixel circle the cross runs from 4 to 8 both ways.
        painter->drawLine(glyph.topLeft() + QPoint(4, 4), glyph.bottomRight() - QPoint(3, 3));
        painter->drawLine(glyph.topRight() + QPoint(-3, 4), glyph.bottomLeft() + QPoint(4, -3));
        // The view goes on to paint other rows with the same painter, and their separators are
        // meant to be drawn without smoothing.
        painter->setRenderHint(QPainter::Antialiasing, false);
    }
};

} // namespace

// Stacks the title, the list, the file links and the apply panel. The list alone has a stretch
// factor, so it takes the spare height.
TWTMLayerList::TWTMLayerList(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    label_LayersTitle = MakeColumnTitle(this, "label_LayersTitle", QString());
    label_LayersTitle->SetCaptions({QStringLiteral("Watermark layers"), QStringLiteral("Text"), QStringLiteral("Image"),
                                    QStringLiteral("Tiled Text"), QStringLiteral("Tiled Image")});
    label_LayersTitle->SetCaptionIndex(0);
    layout->addWidget(label_LayersTitle);

    CLB_Layers = new QListWidget(this);
    CLB_Layers->setObjectName(QStringLiteral("CLB_Layers"));
    // A view does not own its delegate; the parent passed here gets it deleted with the list.
    CLB_Layers->setItemDelegate(new TLayerRowDelegate(CLB_Layers));
    CLB_Layers->setStyleSheet(QStringLiteral("QListWidget { background: rgb(235,235,235); border: none; }"));
    CLB_Layers->setSelectionMode(QAbstractItemView::SingleSelection);
    // Mouse events arrive at the viewport and key presses at the list itself, so eventFilter has
    // to watch both.
    CLB_Layers->viewport()->installEventFilter(this);
    CLB_Layers->installEventFilter(this);
    CLB_Layers->setDragDropMode(QAbstractItemView::InternalMove);
    CLB_Layers->setDefaultDropAction(Qt::MoveAction);
    // A drop moves an item, or puts a copy in its new place and removes the
    // old one; either way the layers follow their items once the list holds
    // each once.
    const auto followItems = [this] {
        if (TakeOrderOfItems())
            emit Reordered();
    };
    connect(CLB_Layers->model(), &QAbstractItemModel::rowsMoved, this, followItems);
    connect(CLB_Layers->model(), &QAbstractItemModel::rowsRemoved, this, followItems);
    // Reports the row whose item changed, and leaves the layer's Visible flag as it is.
    connect(CLB_Layers, &QListWidget::itemChanged, this,
            [this](QListWidgetItem *item) { emit CheckChanged(CLB_Layers->row(item)); });
    CLB_Layers->setMinimumHeight(2 * RowHeight);
    layout->addWidget(CLB_Layers, 1);
    layout->addWidget(BuildFileLinks());
    layout->addWidget(BuildApplyPanel());
}

TWTMLayerList::~TWTMLayerList() = default;

QWidget *TWTMLayerList::BuildFileLinks()
{
    auto *files = new QWidget(this);
    auto *fileRow = new QHBoxLayout(files);
    fileRow->setContentsMargins(4, 2, 4, 2);
    label_SaveLayers = MakeLink(files, "label_SaveLayers", QStringLiteral("Save layers\u2026"));
    label_LoadLayers = MakeLink(files, "label_LoadLayers", QStringLiteral("Load layers\u2026"));
    fileRow->addWidget(label_SaveLayers);
    fileRow->addStretch();
    fileRow->addWidget(label_LoadLayers);
    return files;
}

QWidget *TWTMLayerList::BuildApplyPanel()
{
    auto *apply = new TMyPanel(this);
    apply->setObjectName(QStringLiteral("panel_Apply"));
    apply->SetColor(LightGrey);
    apply->setFixedHeight(63);
    auto *applyLayout = new QVBoxLayout(apply);
    applyLayout->setContentsMargins(8, 6, 8, 4);
    applyLayout->setSpacing(2);
    bt_WTMApply = new TMyLabel(apply);
    bt_WTMApply->setObjectName(QStringLiteral("bt_WTMApply"));
    bt_WTMApply->SetCaption(QStringLiteral("Apply to selected images"));
    bt_WTMApply->SetAlignment(Qt::AlignHCenter);
    bt_WTMApply->SetColor(AccentBlue);
    bt_WTMApply->SetFontColor(Qt::white);
    bt_WTMApply->SetBorderStyle(Qt::NoPen);
    bt_WTMApply->SetBorderRadius(4);
    bt_WTMApply->SetDisabledColor(DisabledGrey);
    bt_WTMApply->SetDisabledColorInUse(true);
    bt_WTMApply->setFont(AppFont(9, true));
    bt_WTMApply->setFixedHeight(28);
    bt_WTMApply->setCursor(Qt::PointingHandCursor);
    applyLayout->addWidget(bt_WTMApply);
    CB_SaveOnDone = new QCheckBox(QStringLiteral("save/upload when ready"), apply);
    CB_SaveOnDone->setObjectName(QStringLiteral("CB_SaveOnDone"));
    // A click would leave the keyboard focus on the check box; this passes it to the panel.
    connect(CB_SaveOnDone, &QCheckBox::clicked, this, [this] { bt_WTMApply->parentWidget()->setFocus(); });
    applyLayout->addWidget(CB_SaveOnDone);
    return apply;
}

// The list keeps ownership. The pointer survives reordering, which moves only the owning pointers,
// but not Remove. Any row out of range gives null, including the -1 from SelectedRow.
TWTMInfo *TWTMLayerList::Layer(int row) const
{
    return row >= 0 && row < Count() ? FRows[size_t(row)].Info.get() : nullptr;
}

QString TWTMLayerList::Caption(int row) const
{
    return row >= 0 && row < Count() ? FRows[size_t(row)].Caption : QString();
}

QImage TWTMLayerList::Picture(int row) const
{
    return row >= 0 && row < Count() ? FRows[size_t(row)].Picture : QImage();
}

void TWTMLayerList::SetPicture(int row, const QImage &picture)
{
    if (row >= 0 && row < Count())
        FRows[size_t(row)].Picture = picture;
}

// Compares addresses, so a copy of a layer is not found and gives -1.
int TWTMLayerList::RowOf(const TWTMInfo &layer) const
{
    for (int row = 0; row < Count(); ++row)
        if (FRows[size_t(row)].Info.get() == &layer)
            return row;
    return -1;
}

// Goes by the selection, not the current row: clearSelection leaves a current row behind, and
// SelectRow relies on that counting as none.
int TWTMLayerList::SelectedRow() const
{
    const QList<QListWidgetItem *> selected = CLB_Layers->selectedItems();
    return selected.isEmpty() ? -1 : CLB_Layers->row(selected.first());
}

// Any row out of range, such as -1, clears the selection.
void TWTMLayerList::SelectRow(int row)
{
    if (row < 0 || row >= CLB_Layers->count()) {
        CLB_Layers->clearSelection();
        return;
    }
    CLB_Layers->setCurrentRow(row);
    CLB_Layers->item(row)->setSelected(true);
}

// Numbers each kind on its own. Remove leaves the counters alone, so after deleting the second of
// two text layers the next one still gets number 3.
QString TWTMLayerList::NextCaption(TWTMKind kind) const
{
    return WTMKindCaption(kind) + u' ' + QString::number(FCounters[size_t(kind)] + 1);
}

// Takes over the layer, adds it at the end and selects it. The kind, address and visibility are
// read before info is moved into FRows.
void TWTMLayerList::Append(std::unique_ptr<TWTMInfo> info, const QImage &picture)
{
    const QString caption = NextCaption(info->Kind);
    ++FCounters[size_t(info->Kind)];
    auto *item = new QListWidgetItem(caption);
    // Without ItemIsDropEnabled a row can't be dropped onto another one, only between rows.
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsDragEnabled);
    // The item carries its layer, so that the rows follow a drop.
    item->setData(Qt::UserRole, QVariant::fromValue(quintptr(info.get())));
    {
        const QSignalBlocker quiet(CLB_Layers);
        item->setCheckState(info->Visible ? Qt::Checked : Qt::Unchecked);
        CLB_Layers->addItem(item);
    }
    FRows.push_back({std::move(info), caption, picture});
    // Selected last and with signals on, so that whoever reacts to the selection already finds the
    // layer in FRows.
    SelectRow(CLB_Layers->count() - 1);
}

// Destroys the layer, so pointers obtained from Layer for this row end here. The first remaining
// row becomes selected, or none when the list is empty.
void TWTMLayerList::Remove(int row)
{
    if (row < 0 || row >= Count())
        return;
    {
        // The blocker silences the list widget but not its model, whose rowsRemoved still runs
        // TakeOrderOfItems. At that point FRows has one entry more than the list, so nothing is
        // reordered.
        const QSignalBlocker quiet(CLB_Layers);
        delete CLB_Layers->takeItem(row);
    }
    FRows.erase(FRows.begin() + row);
    SelectRow(CLB_Layers->count() > 0 ? 0 : -1);
}

// to is the row the layer ends up in, whereas moveRow wants the row to insert before, counted
// while the item is still in its old place: moving 0 to 2 passes 3, moving 2 to 0 passes 0. Equal
// rows only select and still return true.
bool TWTMLayerList::Move(int from, int to)
{
    if (from < 0 || from >= Count() || to < 0 || to >= Count())
        return false;
    // The move is the one a drop makes: the list reports it, and the
    // layers follow their items there.
    if (from != to)
        CLB_Layers->model()->moveRow(QModelIndex(), from, QModelIndex(), to > from ? to + 1 : to);
    // The model's signal is handled directly within moveRow, so FRows already has the new order
    // here.
    SelectRow(to);
    return true;
}

// Puts the rows in the order of the list's items, which carry their layer;
// true when that changed it. While a drop holds an item twice, nothing moves.
bool TWTMLayerList::TakeOrderOfItems()
{
    // The counts differ halfway through a drop and also inside Remove.
    if (CLB_Layers->count() != Count())
        return false;
    // from[n] is the old index of the layer that belongs in row n. With layers A, B, C and items
    // now C, A, B it becomes 2, 0, 1.
    std::vector<size_t> from;
    std::vector<bool> taken(FRows.size(), false);
    for (int row = 0; row < CLB_Layers->count(); ++row) {
        const quintptr info = CLB_Layers->item(row)->data(Qt::UserRole).value<quintptr>();
        const auto found = std::find_if(FRows.begin(), FRows.end(),
                                        [info](const TRow &r) { return quintptr(r.Info.get()) == info; });
        // When nothing was found this index equals the size of taken; the test below checks for
        // that first, so it is never used to look in there.
        const auto index = size_t(found - FRows.begin());
        if (found == FRows.end() || taken[index])
            return false;
        taken[index] = true;
        from.push_back(index);
    }
    // Each index occurs exactly once by now, so a sorted list means the order is unchanged and
    // nothing needs reporting.
    if (std::is_sorted(from.begin(), from.end()))
        return false;
    // Rows are moved only after all items have been matched; a return above leaves FRows as it
    // was.
    std::vector<TRow> ordered;
    for (const size_t index : from)
        ordered.push_back(std::move(FRows[index]));
    FRows = std::move(ordered);
    return true;
}

// Ctrl+Up and Ctrl+Down move the selected layer by one row. The key counts as handled even when
// Move refuses, as with Ctrl+Up on row 0, so the list does not act on it too.
bool TWTMLayerList::MoveByKey(const QKeyEvent *key)
{
    if (key->modifiers() != Qt::ControlModifier || (key->key() != Qt::Key_Up && key->key() != Qt::Key_Down))
        return false;
    const int row = SelectedRow();
    Move(row, row + (key->key() == Qt::Key_Up ? -1 : 1));
    return true;
}

// The row must exist, as there is no range check here or in SetChecked.
bool TWTMLayerList::IsChecked(int row) const
{
    return CLB_Layers->item(row)->checkState() == Qt::Checked;
}

// Changing the state this way raises itemChanged, so CheckChanged goes out as it does for a click.
void TWTMLayerList::SetChecked(int row, bool checked)
{
    CLB_Layers->item(row)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

// Asks the layers themselves, not the check boxes in the list.
bool TWTMLayerList::AnyVisible() const
{
    for (const TRow &row : FRows)
        if (row.Info->Visible)
            return true;
    return false;
}

// pos is in viewport coordinates. In a viewport 200 wide x must be above 180, and the point must
// lie in that row. The (-1, -1) sent for keyboard changes therefore never hits the glyph.
bool TWTMLayerList::OnDeleteGlyph(int row, const QPoint &pos) const
{
    return row >= 0 && row < CLB_Layers->count() && pos.x() > CLB_Layers->viewport()->width() - DeleteGlyphZone
        && CLB_Layers->visualItemRect(CLB_Layers->item(row)).contains(pos);
}

// The row-moving keys come first, because ListKeyPress would treat Ctrl+Up as plain navigation.
// Mouse releases are only observed and passed on.
bool TWTMLayerList::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == CLB_Layers && event->type() == QEvent::KeyPress && MoveByKey(static_cast<QKeyEvent *>(event)))
        return true;
    if (watched == CLB_Layers->viewport() && event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton) {
            const QPoint pos = mouse->position().toPoint();
            // Let the list handle the click (selection, check box) first.
            QMetaObject::invokeMethod(this, [this, pos] { emit Clicked(pos); }, Qt::QueuedConnection);
        }
    }
    if (watched == CLB_Layers && event->type() == QEvent::KeyPress)
        return ListKeyPress(static_cast<QKeyEvent *>(event));
    return QWidget::eventFilter(watched, event);
}

// The keyboard's row change counts as a click beside the delete glyph; Delete
// is the glyph's click.
bool TWTMLayerList::ListKeyPress(const QKeyEvent *event)
{
    // True swallows the key, false lets the list do its own navigation.
    switch (event->key()) {
    case Qt::Key_Delete:
        if (SelectedRow() >= 0)
            emit DeletePressed(SelectedRow());
        // Delete is swallowed even when no row is selected.
        return true;
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        // After the list has moved its selection.
        QMetaObject::invokeMethod(this, [this] { emit Clicked(QPoint(-1, -1)); }, Qt::QueuedConnection);
        return false;
    default:
        return false;
    }
}
