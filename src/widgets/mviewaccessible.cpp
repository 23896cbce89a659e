// Self
#include "widgets/mviewaccessible.h"

// Qt
#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>

// Local
#include "widgets/mview.h"

namespace {

// One cell, by position; it has no object of its own, so the grid keeps it
// registered and hands it out again while the cell exists.
class CellAccessible : public QAccessibleInterface
{
public:
    // The interface is bound to a position, not to one particular photo.
    CellAccessible(MView *view, int index) : m_view(view), m_index(index) {}

    // After a deletion the same interface describes whatever cell has moved to its position, and
    // it turns invalid once the count drops to the index or below: with 4 cells left, index 3 is
    // valid and index 4 is not.
    bool isValid() const override { return m_view && m_index < m_view->imageCount(); }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(m_view); }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *focusChild() const override { return nullptr; }

    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Name && isValid() ? m_view->cellDescription(m_index) : QString();
    }
    void setText(QAccessible::Text, const QString &) override {}

    QRect rect() const override
    {
        if (!isValid())
            return {};
        // Cell boxes are in content coordinates, so the scroll offset comes off before mapping to
        // the screen: a cell at content y 264 in a grid scrolled by 200 lies at viewport y 64.
        const QRect box = m_view->cellContentRect(m_index).translated(-m_view->scrollOffset());
        return QRect(m_view->viewport()->mapToGlobal(box.topLeft()), box.size());
    }

    QAccessible::Role role() const override { return QAccessible::Cell; }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid())
            return state;
        state.selectable = true;
        state.multiSelectable = true;
        state.selected = m_view->isSelected(m_index);
        state.focusable = true;
        // Keyboard focus belongs to the grid widget, so the current cell counts as focused only
        // while the grid has it.
        state.focused = m_view->hasFocus() && m_view->currentImage() == m_index;
        // Uses the same shift as rect(); a cell scrolled wholly out of the viewport stays valid
        // but is reported as invisible.
        state.invisible = !m_view->viewport()->rect().intersects(
            m_view->cellContentRect(m_index).translated(-m_view->scrollOffset()));
        return state;
    }

private:
    // Qt clears this when the grid is destroyed, so a late query finds null instead of a dangling
    // pointer.
    QPointer<MView> m_view;
    int m_index;
};

class GridAccessible : public QAccessibleWidget
{
public:
    explicit GridAccessible(MView *view) : QAccessibleWidget(view, QAccessible::Table) {}

    ~GridAccessible() override
    {
        // Registered interfaces belong to QAccessible and would outlive the grid's own, so they
        // are deleted here by ID.
        for (const QAccessible::Id id : std::as_const(m_cells))
            QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override { return grid()->imageCount(); }

    // A cell's interface is made on the first request and reused afterwards, so a position keeps
    // one identity for assistive tools.
    QAccessibleInterface *child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        const auto found = m_cells.constFind(index);
        if (found != m_cells.constEnd())
            return QAccessible::accessibleInterface(*found);
        auto *cell = new CellAccessible(grid(), index);
        m_cells.insert(index, QAccessible::registerAccessibleInterface(cell));
        return cell;
    }

    int indexOfChild(const QAccessibleInterface *child) const override
    {
        // An interface handed out earlier may lie past the end by now: after the count falls from
        // 10 to 4, the one for position 7 gives -1.
        for (auto it = m_cells.constBegin(); it != m_cells.constEnd(); ++it)
            if (QAccessible::accessibleInterface(it.value()) == child)
                return it.key() < childCount() ? it.key() : -1;
        return -1;
    }

    QAccessibleInterface *childAt(int x, int y) const override
    {
        const QPoint pos = grid()->viewport()->mapFromGlobal(QPoint(x, y));
        // Between cells imageAt gives -1, which child() turns into null.
        return child(grid()->imageAt(pos));
    }

    QAccessibleInterface *focusChild() const override
    {
        return grid()->hasFocus() ? child(grid()->currentImage()) : nullptr;
    }

private:
    MView *grid() const { return static_cast<MView *>(widget()); }

    // Cells by position: a position outlived by the grid's count reads as invalid.
    mutable QHash<int, QAccessible::Id> m_cells;
};

// Qt tries its factories with the class names up the inheritance chain; null lets it go on
// looking.
QAccessibleInterface *gridFactory(const QString &className, QObject *object)
{
    if (className == QLatin1String("MView") && object && object->isWidgetType())
        return new GridAccessible(static_cast<MView *>(object));
    return nullptr;
}

} // namespace

void installGridAccessibility()
{
    // Qt skips a factory that is already installed, so repeated calls do no harm.
    QAccessible::installFactory(gridFactory);
}
