/*
 * Runs Qt Test checks on text presets at three levels: the INI store, inserting a special
 * character into a line edit, and the preset dialog. The store tests write through SaveTextPreset
 * or by hand, then call LoadTextPresets on a list that usually starts as the built-in presets, so
 * they see the merged result. The dialog tests set InitialPreset and OnPresetChanged before
 * show(), then work the controls and look at BuildPreset, the callback or the file. Tests that
 * meet a modal window register a handler with WhenModalOpens before the call that opens it. They
 * share one file path, which is cleared before each test.
 */
#include <QApplication>
#include <QtTest>
#include <QColorDialog>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTableWidget>

#include "common/dialogscript.h"
#include "common/testfiles.h"
#include "common/testmain.h"
#include "controls/mylabel.h"
#include "pages/watermark/speccharsdlg.h"
#include "pages/watermark/textpresetdlg.h"
#include "platform/fonts/appfonts.h"
#include "platform/ini/inidocument.h"
#include "watermark/txtpresetfile.h"

namespace {

// Keeps the list order, so comparing the result checks the positions of the presets as well as
// their names.
QStringList Names(const QList<TTxtPreset> &list)
{
    QStringList names;
    for (const TTxtPreset &preset : list)
        names.append(preset.Name);
    return names;
}

} // namespace

// Qt Test runs the private slots as tests and pairs a slot ending in _data with the test of the
// same name, so both must be renamed together.
class TestTxtPresets : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { registerAppFonts(); }
    void init();
    void builtInsWithoutFile();
    void savedPresetListedAfterBuiltIns();
    void savedBuiltInNameReplacesIt();
    void missingOrBadKeysReadDefaults_data();
    void missingOrBadKeysReadDefaults();
    void emptyNameIsNotSaved();
    void insertAtCaret_data();
    void insertAtCaret();
    void popupChoosesCharacter();
    void popupCloseLeavesText();
    void dialogFillsWithoutLiveUpdate();
    void dialogUnknownFontSelectsNothing();
    void dialogNumberBoxesTakeDigitsOnly();
    void dialogEmptySizeSavesTwelve();
    void dialogLiveColourKeptAfterClose();
    void dialogSizeNotNumberSendsNoUpdate();

private:
    // Removes the directory and its contents when the test object is destroyed.
    QTemporaryDir FDir;
    QString FFile;
};

// Qt Test calls this before every test function and also before every data row, so a preset saved
// by one case can't show up in the next.
void TestTxtPresets::init()
{
    FFile = FDir.filePath(QStringLiteral("txtpresets.ini"));
    QFile::remove(FFile);
}

void TestTxtPresets::builtInsWithoutFile()
{
    QList<TTxtPreset> list = ListTextPresets();
    // A file that doesn't exist counts as a successful load and leaves the list as it was.
    QVERIFY(LoadTextPresets(list, FFile));
    QCOMPARE(Names(list), QStringList({"Black text on white, 40% opacity", "White text on black, 40% opacity",
                                       "Black text", "White text", "Black text on white", "White text on black",
                                       "Black text on white line, 40% opacity",
                                       "White text on black line, 40% opacity"}));
}

void TestTxtPresets::savedPresetListedAfterBuiltIns()
{
    TTxtPreset mine;
    mine.Name = QStringLiteral("My preset");
    mine.Text = QStringLiteral("\u00A9 Anna");
    mine.FontSize = 21;
    mine.FontColor = 0x123456;
    mine.FontItalic = true;
    mine.Align = waBR;
    mine.OffsX = 7;
    QVERIFY(SaveTextPreset(mine, FFile));

    IniDocument file(FFile);
    QVERIFY(file.load());
    QCOMPARE(file.sections(), QStringList{"My preset"});
    // Saving writes the full set of keys, in the order TxtPresetKeys gives them.
    QCOMPARE(file.keys(QStringLiteral("My preset")), TxtPresetKeys());
    QCOMPARE(file.readString("My preset", "FontItalic", {}), QStringLiteral("1"));
    // Colours are stored as decimal text: 0x123456 is written as 1193046.
    QCOMPARE(file.readString("My preset", "FontColor", {}), QString::number(0x123456));

    QList<TTxtPreset> list = ListTextPresets();
    QVERIFY(LoadTextPresets(list, FFile));
    // Eight built-ins plus the saved one make nine, so the new preset is at index 8.
    QCOMPARE(list.size(), 9);
    QCOMPARE(list.at(8), mine);
}

void TestTxtPresets::savedBuiltInNameReplacesIt()
{
    TTxtPreset changed = BuiltInTextPresets().at(2);
    // Differs from the built-in name only in case. The match ignores case, so the list stays at
    // eight entries, and the entry at index 2 keeps the built-in spelling while taking the saved
    // colour.
    changed.Name = QStringLiteral("black text");
    changed.FontColor = 0x0000FF;
    QVERIFY(SaveTextPreset(changed, FFile));

    QList<TTxtPreset> list = ListTextPresets();
    QVERIFY(LoadTextPresets(list, FFile));
    QCOMPARE(list.size(), 8);
    QCOMPARE(list.at(2).Name, QStringLiteral("Black text"));
    QCOMPARE(list.at(2).FontColor, 0x0000FFu);
}

void TestTxtPresets::missingOrBadKeysReadDefaults_data()
{
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("expected");
    QTest::newRow("no FontOpacity") << QByteArray("FontSize=20\n") << "FontOpacity" << QVariant(255);
    QTest::newRow("no FontName") << QByteArray("FontSize=20\n") << "FontName" << QVariant("Tahoma");
    QTest::newRow("letters in size") << QByteArray("FontSize=big\n") << "FontSize" << QVariant(48);
    QTest::newRow("align out of range") << QByteArray("Align=12\n") << "Align" << QVariant(0);
    // A non-zero number other than 1 still reads as true.
    QTest::newRow("flag as number") << QByteArray("FontBold=5\n") << "FontBold" << QVariant(true);
    QTest::newRow("negative colour") << QByteArray("BackColor=-1\n") << "BackColor" << QVariant(0xFFFFFF);
}

void TestTxtPresets::missingOrBadKeysReadDefaults()
{
    QFETCH(QByteArray, section);
    QFETCH(QString, key);
    QFETCH(QVariant, expected);
    WriteFile(FFile, "[Odd]\n" + section);
    // Starts empty rather than with the built-ins, so the single section in the file must be the
    // entry at index 0.
    QList<TTxtPreset> list;
    QVERIFY(LoadTextPresets(list, FFile));
    QCOMPARE(list.size(), 1);
    // Both sides are compared as strings, so the integer type of a field doesn't matter, but a
    // flag must come back as a bool to give "true" rather than "1".
    QCOMPARE(TxtPresetField(list.at(0), key).toString(), expected.toString());
}

void TestTxtPresets::emptyNameIsNotSaved()
{
    TTxtPreset unnamed;
    // Saving a preset without a name reports success, yet no file is created.
    QVERIFY(SaveTextPreset(unnamed, FFile));
    QVERIFY(!QFile::exists(FFile));
}

void TestTxtPresets::insertAtCaret_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("selStart");
    QTest::addColumn<int>("selLength");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("caret");
    QTest::newRow("caret at end") << "Photo" << 5 << 0 << "Photo\u00A9" << 6;
    // The selection covers "hot", positions 6 to 8. The character goes in at 9 and the caret ends
    // at 10; the selected text is kept, not replaced.
    QTest::newRow("after selection") << "Photo hotel" << 6 << 3 << "Photo hot\u00A9el" << 10;
    QTest::newRow("caret at start") << "Photo" << 0 << 0 << "\u00A9Photo" << 1;
}

void TestTxtPresets::insertAtCaret()
{
    QFETCH(QString, text);
    QFETCH(int, selStart);
    QFETCH(int, selLength);
    QFETCH(QString, expected);
    QFETCH(int, caret);
    QLineEdit edit;
    edit.setText(text);
    if (selLength > 0)
        edit.setSelection(selStart, selLength);
    else
        edit.setCursorPosition(selStart);
    // setText doesn't emit textEdited and resets the modified flag, so the checks below show that
    // the insertion counts as an edit by the user.
    QSignalSpy edited(&edit, &QLineEdit::textEdited);
    InsertAtCaret(&edit, QStringLiteral("\u00A9"));
    QCOMPARE(edit.text(), expected);
    QCOMPARE(edit.cursorPosition(), caret);
    QVERIFY(edit.isModified());
    QCOMPARE(edited.count(), 1);
}

void TestTxtPresets::popupChoosesCharacter()
{
    QCOMPARE(TSCForm::Characters().size(), 15);
    QCOMPARE(TSCForm::Characters().at(2), QStringLiteral("\u2122"));
    QCOMPARE(TSCForm::Characters().at(10), QStringLiteral("\u017E"));
    // The text box in a window where another control had the focus.
    QWidget window;
    auto *edit = new QLineEdit(QStringLiteral("20"), &window);
    auto *other = new QPushButton(QStringLiteral("other"), &window);
    other->move(0, 40);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // Puts the focus elsewhere, so that the later focus check proves PickInto moved it to the
    // edit.
    other->setFocus();
    WhenModalOpens([](QWidget *modal) {
        auto *popup = qobject_cast<TSCForm *>(modal);
        QVERIFY(popup);
        QCOMPARE(popup->height(), 129);
        // The cell's rectangle is in viewport coordinates, which is why the click goes to the
        // viewport and not to the table.
        const QRect cell = popup->SG->visualItemRect(popup->SG->item(2, 4));
        QTest::mouseClick(popup->SG->viewport(), Qt::LeftButton, {}, cell.center());
    });
    TSCForm::PickInto(&window, QPoint(10, 10), edit);
    QCOMPARE(edit->text(), QStringLiteral("20\u00B0"));
    // The next key typed goes on with the text.
    QTRY_COMPARE(QApplication::focusWidget(), edit);
    QTest::keyClick(QApplication::focusWidget(), 'C');
    QCOMPARE(edit->text(), QStringLiteral("20\u00B0C"));
}

void TestTxtPresets::popupCloseLeavesText()
{
    QLineEdit edit(QStringLiteral("20"));
    WhenModalOpens([](QWidget *modal) {
        auto *popup = qobject_cast<TSCForm *>(modal);
        QVERIFY(popup);
        QTest::mouseClick(popup->bt_Close, Qt::LeftButton);
    });
    TSCForm::PickInto(nullptr, QPoint(10, 10), &edit);
    QCOMPARE(edit.text(), QStringLiteral("20"));
}

void TestTxtPresets::dialogFillsWithoutLiveUpdate()
{
    TTxtPresetDlg dialog(nullptr, FFile);
    TTxtPreset initial = BuiltInTextPresets().at(1);
    // The font must be one the dialog can select, otherwise the name would read back empty and the
    // comparison below would fail.
    initial.FontName = defaultFontFamily();
    initial.FontBold = true;
    initial.Align = waTR;
    dialog.InitialPreset = initial;
    int updates = 0;
    dialog.OnPresetChanged = [&updates](const TTxtPreset &) { ++updates; };
    dialog.show();
    // Filling the controls from InitialPreset must not reach the callback, although live updates
    // are on once the dialog is shown.
    QCOMPARE(updates, 0);
    QVERIFY(dialog.LiveUpdates);
    TTxtPreset built = dialog.BuildPreset();
    // Filled and read back, the preset is the same but for the flag the
    // dialog always sets.
    QCOMPARE(built.BackHeightAuto, true);
    built.BackHeightAuto = initial.BackHeightAuto;
    QCOMPARE(built, initial);
}

void TestTxtPresets::dialogUnknownFontSelectsNothing()
{
    TTxtPresetDlg dialog(nullptr, FFile);
    TTxtPreset initial = BuiltInTextPresets().at(0);
    initial.FontName = QStringLiteral("No Such Face 1234");
    dialog.InitialPreset = initial;
    dialog.show();
    QCOMPARE(dialog.CB_FontName->currentIndex(), -1);
    QCOMPARE(dialog.BuildPreset().FontName, QString());
}

void TestTxtPresets::dialogNumberBoxesTakeDigitsOnly()
{
    TTxtPresetDlg dialog(nullptr, FFile);
    dialog.InitialPreset = BuiltInTextPresets().at(0);
    dialog.show();
    for (QLineEdit *box : {dialog.EB_BackWidth, dialog.EB_OffsX, dialog.CB_FontSize->lineEdit()}) {
        box->selectAll();
        // The first digit replaces the selected text, then the letter and the minus sign are
        // dropped, leaving "12".
        QTest::keyClicks(box, QStringLiteral("1a2-"));
        QCOMPARE(box->text(), QStringLiteral("12"));
    }
}

void TestTxtPresets::dialogEmptySizeSavesTwelve()
{
    TTxtPresetDlg dialog(nullptr, FFile);
    dialog.InitialPreset = BuiltInTextPresets().at(0);
    dialog.show();
    dialog.CB_FontSize->lineEdit()->clear();
    dialog.bt_SaveClick();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QList<TTxtPreset> list = ListTextPresets();
    QVERIFY(LoadTextPresets(list, FFile));
    // The preset keeps its built-in name, so it replaces entry 0. An unreadable size would load as
    // 48, so 12 must have been written by the dialog.
    QCOMPARE(list.at(0).FontSize, 12);

    // Without an InitialPreset there is no name to save under, and Save leaves the dialog open.
    TTxtPresetDlg unnamed(nullptr, FFile);
    unnamed.show();
    unnamed.bt_SaveClick();
    QVERIFY(unnamed.isVisible());
}

void TestTxtPresets::dialogLiveColourKeptAfterClose()
{
    TTxtPresetDlg dialog(nullptr, FFile);
    dialog.InitialPreset = BuiltInTextPresets().at(0);
    // Plays the part of the caller's own copy, which the callback overwrites on each live change.
    TTxtPreset layerPreset = *dialog.InitialPreset;
    dialog.OnPresetChanged = [&layerPreset](const TTxtPreset &preset) { layerPreset = preset; };
    dialog.show();
    WhenModalOpens([](QWidget *modal) {
        auto *picker = qobject_cast<QColorDialog *>(modal);
        QVERIFY(picker);
        picker->setCurrentColor(QColor(10, 20, 30));
        picker->accept();
    });
    QTest::mouseClick(dialog.label_FontColor, Qt::LeftButton);
    // Red sits in the lowest byte: 10, 20, 30 become 0x0A, 0x14, 0x1E, which reads as 0x1E140A.
    QCOMPARE(layerPreset.FontColor, 0x1E140Au);
    QTest::mouseClick(dialog.bt_Cancel, Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    // Cancel neither takes back a colour already sent through the callback nor writes the preset
    // file.
    QCOMPARE(layerPreset.FontColor, 0x1E140Au);
    QVERIFY(!QFile::exists(FFile));
}

void TestTxtPresets::dialogSizeNotNumberSendsNoUpdate()
{
    TTxtPresetDlg dialog(nullptr, FFile);
    dialog.InitialPreset = BuiltInTextPresets().at(0);
    int updates = 0;
    dialog.OnPresetChanged = [&updates](const TTxtPreset &) { ++updates; };
    dialog.show();
    dialog.CB_FontSize->lineEdit()->clear();
    dialog.TB_FontOpacity->setValue(10);
    // Neither clearing the size nor moving the opacity slider while the size is empty calls the
    // callback.
    QCOMPARE(updates, 0);
    // Other changes still go through.
    QTest::mouseClick(dialog.bt_Bold, Qt::LeftButton);
    // The size box is still empty here, so an empty size doesn't hold back the update from the
    // Bold button.
    QCOMPARE(updates, 1);
}

// The class with Q_OBJECT is defined in this .cpp, so the moc output has to be included after it
// for the test to link.
OMBRELLE_TEST_MAIN(TestTxtPresets, QApplication)
#include "tst_txtpresets.moc"
