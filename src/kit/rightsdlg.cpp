/*
 * Puts up the dialog for the rights texts and privacy switches, and carries them between its
 * widgets and a TRights value. EditRights is the way in: it fills the dialog from the batch, runs
 * it modally and, on OK, reads the widgets back into the batch before it writes the rights file.
 * The constructor creates the fields and boxes through two helpers, so SetRights and Rights can
 * rely on their pointers. Cancel leaves both batch and file untouched.
 */
#include "kit/rightsdlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QVBoxLayout>

#include "batch/batch.h"

TRightsDlg::TRightsDlg(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("RightsDlg"));
    setWindowTitle(QStringLiteral("Rights and privacy"));
    auto *column = new QVBoxLayout(this);
    auto *intro = new QLabel(QStringLiteral("Written into every photo you save or upload (EXIF, IPTC and XMP). "
                                            "Empty fields write nothing."),
                             this);
    intro->setWordWrap(true);
    column->addWidget(intro);

    // Created without a parent: addLayout makes it a child of the column, which then owns it.
    auto *form = new QFormLayout;
    column->addLayout(form);
    LE_Creator = AddField(form, "LE_Creator", QStringLiteral("Creator:"), QStringLiteral("Your name"));
    LE_Copyright = AddField(form, "LE_Copyright", QStringLiteral("Copyright:"), QStringLiteral("© Your name"));
    LE_Credit = AddField(form, "LE_Credit", QStringLiteral("Credit line:"), QStringLiteral("Studio or agency"));
    LE_RightsUrl = AddField(form, "LE_RightsUrl", QStringLiteral("Rights web address:"),
                            QStringLiteral("https://example.com/licence"));
    LE_UsageTerms = AddField(form, "LE_UsageTerms", QStringLiteral("Usage terms:"),
                             QStringLiteral("All rights reserved"));
    LE_ContactEmail = AddField(form, "LE_ContactEmail", QStringLiteral("Contact e-mail:"), QString());

    CB_ReplaceExisting = AddOption(column, "CB_ReplaceExisting",
                                   QStringLiteral("Replace the fields a photo already has (else they are kept)"));
    CB_RemoveLocation = AddOption(column, "CB_RemoveLocation",
                                  QStringLiteral("Remove the location (GPS and place names)"));
    CB_RemoveSerials = AddOption(column, "CB_RemoveSerials",
                                 QStringLiteral("Remove camera serial numbers and the owner's name"));
    CB_RemoveAll = AddOption(column, "CB_RemoveAll",
                             QStringLiteral("Remove all other metadata (the rights and colour profile stay)"));

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // These two slots end exec() with Accepted or Rejected, the value EditRights tests.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    column->addWidget(buttons);
    setMinimumWidth(440);
}

// The hint is placeholder text, shown while the field is empty. It is not part of text(), so a
// field left alone reads back as empty and not as "Your name".
QLineEdit *TRightsDlg::AddField(QFormLayout *form, const char *name, const QString &label, const QString &hint)
{
    auto *edit = new QLineEdit(this);
    edit->setObjectName(QLatin1String(name));
    edit->setPlaceholderText(hint);
    form->addRow(label, edit);
    return edit;
}

QCheckBox *TRightsDlg::AddOption(QVBoxLayout *column, const char *name, const QString &caption)
{
    auto *box = new QCheckBox(caption, this);
    box->setObjectName(QLatin1String(name));
    column->addWidget(box);
    return box;
}

void TRightsDlg::SetRights(const TRights &rights)
{
    LE_Creator->setText(rights.fields.creator);
    LE_Copyright->setText(rights.fields.copyright);
    LE_Credit->setText(rights.fields.credit);
    LE_RightsUrl->setText(rights.fields.webStatement);
    LE_UsageTerms->setText(rights.fields.usageTerms);
    LE_ContactEmail->setText(rights.fields.contactEmail);
    CB_ReplaceExisting->setChecked(rights.replaceExisting);
    CB_RemoveLocation->setChecked(rights.privacy.removeLocation);
    CB_RemoveSerials->setChecked(rights.privacy.removeSerials);
    CB_RemoveAll->setChecked(rights.privacy.removeAll);
}

// Builds a fresh TRights instead of changing the one given to SetRights. A member added to TRights
// therefore needs a line in both methods, or pressing OK would put its default value into the
// batch.
TRights TRightsDlg::Rights() const
{
    TRights rights;
    // Trimming turns a field of nothing but spaces into an empty one, which counts as not filled
    // in. Spaces inside stay: "  Ann Lee " becomes "Ann Lee".
    rights.fields.creator = LE_Creator->text().trimmed();
    rights.fields.copyright = LE_Copyright->text().trimmed();
    rights.fields.credit = LE_Credit->text().trimmed();
    rights.fields.webStatement = LE_RightsUrl->text().trimmed();
    rights.fields.usageTerms = LE_UsageTerms->text().trimmed();
    rights.fields.contactEmail = LE_ContactEmail->text().trimmed();
    rights.replaceExisting = CB_ReplaceExisting->isChecked();
    rights.privacy.removeLocation = CB_RemoveLocation->isChecked();
    rights.privacy.removeSerials = CB_RemoveSerials->isChecked();
    rights.privacy.removeAll = CB_RemoveAll->isChecked();
    return rights;
}

bool EditRights(QWidget *parent, TBatch &batch)
{
    TRightsDlg dialog(parent);
    dialog.SetRights(batch.Rights);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // The batch takes the rights before the file is written, so a failed save costs only the
    // remembering. The result is still true then, because the user did accept.
    batch.Rights = dialog.Rights();
    if (QString error; !SaveRights(RightsFileName(), batch.Rights, error))
        QMessageBox::warning(parent, QApplication::applicationDisplayName(),
                             error + QStringLiteral("\n\nThe rights are used until the program ends."));
    return true;
}
