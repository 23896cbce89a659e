#pragma once

#include <QDialog>
#include <QStringList>

class QLineEdit;
class QTableWidget;
class QTableWidgetItem;
class TMyLabel;

// Inserts text into an edit box just after its selection (at the caret when
// nothing is selected), keeps the selected text, puts the caret after the
// insertion and raises the box's edit signal, as if the user had typed it.
void InsertAtCaret(QLineEdit *edit, const QString &text);

// The small "Add special character" popup: a 5 x 3 grid of characters that
// are awkward to type. It ends with Accepted once a cell is clicked.
class TSCForm : public QDialog
{
    Q_OBJECT

public:
    explicit TSCForm(QWidget *parent);
    Q_DISABLE_COPY(TSCForm)

    // The characters in grid order, row by row.
    static const QStringList &Characters();

    // The text of the chosen cell; empty until one is chosen.
    QString SelectedChar;

    TMyLabel *label_Title;
    TMyLabel *bt_Close;
    QTableWidget *SG;

    // Opens the popup with its top left corner at a global point and, when
    // a character is chosen, inserts it into the edit box at its caret.
    static void PickInto(QWidget *parent, const QPoint &topLeft, QLineEdit *edit);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void SGCellClick(QTableWidgetItem *cell);
};
