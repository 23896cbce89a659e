#pragma once

#include <QDialog>

#include "batch/rights.h"

class QCheckBox;
class QFormLayout;
class QLineEdit;
class QVBoxLayout;
class TBatch;

// The rights fields and privacy options written into every photo saved or
// uploaded, edited once and remembered in the data folder.
class TRightsDlg : public QDialog
{
    Q_OBJECT

public:
    explicit TRightsDlg(QWidget *parent);
    Q_DISABLE_COPY(TRightsDlg)

    void SetRights(const TRights &rights);
    TRights Rights() const;

    QLineEdit *LE_Creator;
    QLineEdit *LE_Copyright;
    QLineEdit *LE_Credit;
    QLineEdit *LE_RightsUrl;
    QLineEdit *LE_UsageTerms;
    QLineEdit *LE_ContactEmail;
    QCheckBox *CB_ReplaceExisting;
    QCheckBox *CB_RemoveLocation;
    QCheckBox *CB_RemoveSerials;
    QCheckBox *CB_RemoveAll;

private:
    QLineEdit *AddField(QFormLayout *form, const char *name, const QString &label, const QString &hint);
    QCheckBox *AddOption(QVBoxLayout *column, const char *name, const QString &caption);
};

// Shows the dialog on the batch's rights; what the user accepts goes into
// the batch and the data folder (a file that cannot be written is reported,
// the rights stay in force until the program ends). True when accepted.
bool EditRights(QWidget *parent, TBatch &batch);
