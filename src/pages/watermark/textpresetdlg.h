#pragma once

#include <QDialog>

#include <functional>
#include <optional>

#include "watermark/txtpreset.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QSlider;
class TAlignSelector;
class TMyLabel;

// "Edit / add preset": edits a text style with every change sent live to the
// caller, and saves it under a name into the preset file. Ends Accepted only
// after a save; "Close" leaves the file alone but does not undo live changes.
class TTxtPresetDlg : public QDialog
{
    Q_OBJECT

public:
    TTxtPresetDlg(QWidget *parent, const QString &presetFile);
    Q_DISABLE_COPY(TTxtPresetDlg)

    // Fills the controls when the dialog is shown.
    std::optional<TTxtPreset> InitialPreset;
    // Receives the preset built from the controls after every change.
    std::function<void(const TTxtPreset &)> OnPresetChanged;
    // False while the controls are being filled, so that filling sends nothing.
    bool LiveUpdates = false;

    TTxtPreset BuildPreset() const;

    QLineEdit *EB_WTMText;
    TMyLabel *link_AddSpecChars;
    QComboBox *CB_FontName;
    QComboBox *CB_FontSize;
    TMyLabel *bt_Bold;
    TMyLabel *bt_Italic;
    TMyLabel *bt_Underline;
    TMyLabel *label_FontColor;
    QSlider *TB_FontOpacity;
    QLineEdit *EB_BackWidth;
    QCheckBox *CB_StretchBackWidth;
    QCheckBox *CB_BWAuto;
    QLineEdit *EB_BackHeight;
    QLineEdit *EB_BackRoundness;
    TMyLabel *label_BackColor;
    QSlider *TB_BackOpacity;
    TAlignSelector *TxtAlignSelector;
    QLineEdit *EB_OffsX;
    QLineEdit *EB_OffsY;
    TMyLabel *label_ShadowColor;
    QSlider *TB_ShadowOpacity;
    QLineEdit *EB_ShadowOffset;
    QLineEdit *EB_ShadowBlur;
    TMyLabel *label_OutlineColor;
    QLineEdit *EB_OutlineWidth;
    QLineEdit *EB_PresetName;
    TMyLabel *bt_Cancel;
    TMyLabel *bt_Save;

    void bt_FontFlagClick(TMyLabel *button);
    void label_FontColorClick();
    void label_BackColorClick();
    void CB_StretchBackWidthClick();
    void PresetChanged();
    void EB_NumChange(const QLineEdit *box);
    void link_AddSpecCharsClick();
    void bt_SaveClick();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void BuildControls();
    void BuildEffectControls();
    QWidget *AddArea(const QString &title, const QRect &geometry);
    QLineEdit *AddNumberBox(QWidget *area, const char *name, int maxLength, const QRect &geometry);
    TMyLabel *AddToggle(QWidget *area, const char *name, const QString &caption, int x);
    TMyLabel *AddSwatch(QWidget *area, const char *name, int y);
    QSlider *AddOpacitySlider(QWidget *area, const char *name, int y);
    void FillControls(const TTxtPreset &preset);
    void PickColor(TMyLabel *swatch);
    void Notify();

    QString FPresetFile;
};
