// Self
#include "controls/labelaccessible.h"

// Qt
#include <QAccessible>
#include <QAccessibleWidget>

// Local
#include "controls/mylabel.h"

namespace {

// Plain text, and any value not listed, ends as StaticText.
QAccessible::Role RoleOf(TLabelRole role)
{
    switch (role) {
    case lrButton: return QAccessible::Button;
    case lrLink: return QAccessible::Link;
    case lrPageTab: return QAccessible::PageTab;
    case lrCheckBox: return QAccessible::CheckBox;
    case lrRadioButton: return QAccessible::RadioButton;
    case lrText: break;
    }
    return QAccessible::StaticText;
}

// The caption as it is read: without mnemonic marks, on one line.
QString SpokenCaption(QString caption)
{
    // Doubled marks are parked as \x01 while single ones are removed, so "Save && E&xit" is read
    // as "Save & Exit". Removing first would lose the real ampersand.
    caption.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    caption.remove(u'&');
    caption.replace(u'\x01', u'&');
    return caption.simplified();
}

// Keeps no copy of the label's data: each query reads the label as it is at that moment.
class TMyLabelAccessible : public QAccessibleWidget
{
public:
    explicit TMyLabelAccessible(TMyLabel *label) : QAccessibleWidget(label) {}

    // The role follows the label: a label becomes a command once it is listened to.
    QAccessible::Role role() const override { return RoleOf(Label()->Role()); }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name) {
            const QString name = Label()->accessibleName();
            // A name set on the label wins over its caption; the cells of the alignment picker
            // need this, as their caption is only a square.
            return name.isEmpty() ? SpokenCaption(Label()->Caption()) : name;
        }
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        const TLabelRole labelRole = Label()->Role();
        if (labelRole == lrCheckBox || labelRole == lrRadioButton) {
            state.checkable = true;
            state.checked = Label()->Checked();
        }
        // A page tab reports the same Checked() flag as selected, not as checked.
        if (labelRole == lrPageTab) {
            state.selectable = true;
            state.selected = Label()->Checked();
        }
        return state;
    }

    QStringList actionNames() const override
    {
        QStringList names = QAccessibleWidget::actionNames();
        if (Label()->IsCommand() && Label()->isEnabled())
            names.prepend(pressAction());
        return names;
    }

    void doAction(const QString &actionName) override
    {
        // Repeats the test made in actionNames, since the label may have changed since the names
        // were read. Emitting clicked() runs the same slots as a mouse click.
        if (actionName == pressAction() && Label()->IsCommand() && Label()->isEnabled())
            emit Label()->clicked();
        else
            QAccessibleWidget::doAction(actionName);
    }

    QStringList keyBindingsForAction(const QString &actionName) const override
    {
        if (actionName == pressAction())
            return {QStringLiteral("Space"), QStringLiteral("Return")};
        return QAccessibleWidget::keyBindingsForAction(actionName);
    }

private:
    // The cast holds because ControlsFactory makes this object for TMyLabel widgets only.
    TMyLabel *Label() const { return static_cast<TMyLabel *>(widget()); }
};

QAccessibleInterface *ControlsFactory(const QString &className, QObject *object)
{
    if (className == QLatin1String("TMyLabel") && object && object->isWidgetType())
        return new TMyLabelAccessible(static_cast<TMyLabel *>(object));
    // Null tells Qt to go on looking for another factory.
    return nullptr;
}

} // namespace

void InstallControlsAccessibility()
{
    // Qt ignores a factory that is already installed, so later calls add nothing.
    QAccessible::installFactory(ControlsFactory);
}
