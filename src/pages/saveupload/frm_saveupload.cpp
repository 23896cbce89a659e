#include "frm_saveupload.h"

#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QSpinBox>
#include <QVBoxLayout>

#include <utility>

#include "batch/batch.h"
#include "batch/omconfig.h"
#include "batch/outputformat.h"
#include "batch/saverun.h"
#include "controls/myhintwnd.h"
#include "controls/mylabel.h"
#include "controls/mypanel.h"
#include "controls/tcolor.h"
#include "flickr/dflickr.h"
#include "kit/appstyle.h"
#include "kit/end_dlg.h"
#include "kit/errdlg.h"
#include "kit/frm_statbar.h"
#include "kit/rightsdlg.h"
#include "pages/saveupload/uploadsection.h"
#include "platform/shell/knownfolders.h"
#include "platform/shell/wholefile.h"
#include "widgets/mview.h"

namespace {

constexpr int MenuColumnWidth = 217;
constexpr int MenuColumnBorder = 8;
constexpr int SectionWidth = MenuColumnWidth - 2 * MenuColumnBorder;
constexpr int SectionBorder = 1;
constexpr int SectionPadding = 6;
constexpr int SaveSectionHeight = 382;
constexpr int UploadSectionHeight = 448;
constexpr int HeaderHeight = 24;
constexpr int InnerLeft = 10;
constexpr int InnerWidth = SectionWidth - 2 * InnerLeft;
constexpr int FormatTop = 104;
constexpr int AdvOptsTop = 154;
constexpr int AdvOptsHeight = 168;
constexpr int SaveButtonWidth = 120;
constexpr int SaveButtonHeight = 30;
constexpr int SaveButtonGap = 12;
constexpr int ExporterBorder = 5;
constexpr int CaptionBarHeight = 26;
constexpr int GridGap = 32;
// The hint's frame is drawn in its own colour: room around the text.
constexpr int HintPadding = 6;

enum { hintBothClosed, hintSaveOpen, hintUploadOpen, hintUploadSelected };
enum { expHeaderPage, expHeaderSave, expHeaderUpload };
enum { selSelectAll, selDeselect };
enum { endContinue = 2, endNewBatch = 3, endCloseApplication = 4 };

const QString LastSavePathKey = QStringLiteral("LastSavePath");
const QString SaveFormatKey = QStringLiteral("SaveFormat");
const QString SaveQualityKey = QStringLiteral("SaveQuality");
const QString CommonSection = QStringLiteral("common");

QColor Colour(TColor color)
{
    return TColorToQColor(color);
}

// The path as the display shows it: folder names after the first give way to
// "..." from the left until what is left fits; the last folder stays.
QString ShortenedPath(const QString &path, const QFontMetrics &metrics, int width)
{
    if (metrics.horizontalAdvance(path) <= width)
        return path;
    const bool trailing = path.endsWith(QLatin1Char('/'));
    QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const QString lead = path.startsWith(QLatin1Char('/')) ? QStringLiteral("/") : QString();
    const QString tail = trailing ? QStringLiteral("/") : QString();
    while (parts.size() > 2) {
        parts.removeAt(1);
        const QString shortened = lead + parts.first() + QStringLiteral("/.../")
                                  + parts.mid(1).join(QLatin1Char('/')) + tail;
        if (metrics.horizontalAdvance(shortened) <= width)
            return shortened;
    }
    return metrics.elidedText(path, Qt::ElideMiddle, width);
}

} // namespace

TFrame_SaveUpload::TFrame_SaveUpload(TOMConfig *config, TFrame_StatBar *statBar, TBatch *batch,
                                     QWidget *parent)
    : QFrame(parent), FConfig(config), FStatBar(statBar), FBatch(batch)
{
    setObjectName(QStringLiteral("frm_SaveUpload"));
    setFont(AppFont(8));
    SetWhiteBackground(this);

    BuildMenuColumn();
    BuildExporter();
    UploadSection->PicHolder = panel_PicHolder;
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(panel_SaveUploadMenuHolder);
    layout->addWidget(panel_Exporter, 1);

    setEnabled(false);
    hide();
    SetSaveFolder(FConfig->ReadString(LastSavePathKey, TOMConfig::GetPicturesFolder(), CommonSection));
    // A save killed last time left its temporary file there.
    removeAbandonedTemporaries(FSaveFolder);
    ApplyColors();

    ShowAdvancedNaming(false);
    CloseSection(FSaveSection);
    CloseSection(FUploadSection);
    ShowHint(hintBothClosed);
}

TFrame_SaveUpload::~TFrame_SaveUpload() = default;

void TFrame_SaveUpload::BuildMenuColumn()
{
    panel_SaveUploadMenuHolder = new QWidget(this);
    panel_SaveUploadMenuHolder->setObjectName(QStringLiteral("panel_SaveUploadMenuHolder"));
    panel_SaveUploadMenuHolder->setFixedWidth(MenuColumnWidth);

    BuildSaveSection();
    BuildUploadSection();
    box_Hint = new TMyHintWnd(panel_SaveUploadMenuHolder);
    box_Hint->setObjectName(QStringLiteral("box_Hint"));
    box_Hint->SetResIdList({QStringLiteral("HINT_P31"), QStringLiteral("HINT_P32"),
                            QStringLiteral("HINT_P33"), QStringLiteral("HINT_P34")});
    box_Hint->SetBorderWidth(HintPadding);
    box_Hint->SetAutoSize(true);

    // The hint takes what height is left below the sections and is cut off
    // at the bottom of a short window, never drawn over a section.
    auto *hintHolder = new QWidget(panel_SaveUploadMenuHolder);
    hintHolder->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
    box_Hint->setParent(hintHolder);
    auto *hintLayout = new QVBoxLayout(hintHolder);
    hintLayout->setContentsMargins(0, 0, 0, 0);
    hintLayout->addWidget(box_Hint);
    hintLayout->addStretch(1);

    auto *layout = new QVBoxLayout(panel_SaveUploadMenuHolder);
    layout->setContentsMargins(MenuColumnBorder, MenuColumnBorder, MenuColumnBorder, MenuColumnBorder);
    layout->setSpacing(MenuColumnBorder);
    layout->addWidget(panel_SaveToDisk);
    layout->addWidget(panel_FlickrUpload);
    layout->addWidget(hintHolder, 1);
}

TMyLabel *TFrame_SaveUpload::MakeHeader(QWidget *parent, const char *name, const QString &caption)
{
    auto *header = new TMyLabel(parent);
    header->setObjectName(QLatin1String(name));
    header->setGeometry(SectionBorder, SectionBorder, SectionWidth - 2 * SectionBorder, HeaderHeight);
    header->setFont(AppFont(9, true));
    header->SetCaption(caption);
    header->SetBorderWidth(0);
    header->SetTextMargin(InnerLeft);
    header->setCursor(Qt::PointingHandCursor);
    return header;
}

TMyLabel *TFrame_SaveUpload::MakeLink(QWidget *parent, const char *name, const QString &caption)
{
    TMyLabel *link = MakeTextLabel(parent, name);
    link->setFont(AppFont(8, true, true));
    link->SetCaption(caption);
    link->SetWordWrap(false);
    link->SetTextMargin(0);
    link->SetBorderWidth(0);
    link->SetHotTrackStyle(htsUnderline);
    link->SetHotTrackInUse(true);
    link->setCursor(Qt::PointingHandCursor);
    link->SetRole(lrLink);
    return link;
}

void TFrame_SaveUpload::BuildSaveSection()
{
    panel_SaveToDisk = new TMyPanel(panel_SaveUploadMenuHolder);
    panel_SaveToDisk->setObjectName(QStringLiteral("panel_SaveToDisk"));
    panel_SaveToDisk->SetBorderWidth(SectionBorder);
    panel_SaveToDisk->SetPaddingBottom(SectionPadding);
    panel_SaveToDisk->setFixedSize(SectionWidth, SaveSectionHeight);
    FSaveSection = {panel_SaveToDisk, MakeHeader(panel_SaveToDisk, "menu_SaveToDisk",
                                                 QStringLiteral("Save to disk")),
                    SaveSectionHeight, true};
    menu_SaveToDisk = FSaveSection.Header;
    connect(menu_SaveToDisk, &TMyLabel::clicked, this, &TFrame_SaveUpload::menu_SaveToDiskClick);

    menu_SelectFolder = MakeLink(panel_SaveToDisk, "menu_SelectFolder", QStringLiteral("Select folder"));
    menu_SelectFolder->setGeometry(InnerLeft, 36, InnerWidth, 18);
    connect(menu_SelectFolder, &TMyLabel::clicked, this, &TFrame_SaveUpload::menu_SelectFolderClick);

    label_CurrFolder = MakeTextLabel(panel_SaveToDisk, "label_CurrFolder");
    label_CurrFolder->SetCaption(QStringLiteral("Current folder:"));
    label_CurrFolder->SetTextMargin(0);
    label_CurrFolder->setGeometry(InnerLeft, 62, InnerWidth, 16);
    LE_CurrFolder = new QLineEdit(panel_SaveToDisk);
    LE_CurrFolder->setObjectName(QStringLiteral("LE_CurrFolder"));
    LE_CurrFolder->setReadOnly(true);
    LE_CurrFolder->setFrame(false);
    LE_CurrFolder->setFocusPolicy(Qt::NoFocus);
    LE_CurrFolder->setGeometry(InnerLeft, 78, InnerWidth, 18);
    LE_CurrFolder->installEventFilter(this);

    BuildFormatChoice();

    menu_AdvOpts = MakeLink(panel_SaveToDisk, "menu_AdvOpts", QStringLiteral("Advanced options"));
    menu_AdvOpts->setGeometry(InnerLeft, AdvOptsTop - 24, InnerWidth, 18);
    connect(menu_AdvOpts, &TMyLabel::clicked, this, &TFrame_SaveUpload::menu_AdvOptsClick);

    BuildAdvancedNaming();

    bt_Save = new TMyLabel(panel_SaveToDisk);
    bt_Save->setObjectName(QStringLiteral("bt_Save"));
    bt_Save->SetCaption(QStringLiteral("Save photos"));
    bt_Save->setFont(AppFont(10, true));
    bt_Save->SetFontColor(Qt::white);
    bt_Save->SetAlignment(Qt::AlignHCenter);
    bt_Save->SetBorderRadius(5);
    bt_Save->SetBorderWidth(0);
    bt_Save->SetDisabledColorInUse(true);
    bt_Save->SetHotTrackInUse(true);
    bt_Save->setCursor(Qt::PointingHandCursor);
    bt_Save->setGeometry((SectionWidth - SaveButtonWidth) / 2,
                         SaveSectionHeight - SectionPadding - SaveButtonGap - SaveButtonHeight,
                         SaveButtonWidth, SaveButtonHeight);
    connect(bt_Save, &TMyLabel::clicked, this, &TFrame_SaveUpload::bt_SaveClick);
}

// The format photos are saved in and the quality of the lossy ones, as
// remembered from the last change; "auto" keeps a JPEG's own quality and
// gives the other formats their default.
void TFrame_SaveUpload::BuildFormatChoice()
{
    label_SaveFormat = MakeTextLabel(panel_SaveToDisk, "label_SaveFormat");
    label_SaveFormat->SetCaption(QStringLiteral("Format:"));
    label_SaveFormat->SetTextMargin(0);
    label_SaveFormat->setGeometry(InnerLeft, FormatTop + 2, 44, 16);

    CB_SaveFormat = new QComboBox(panel_SaveToDisk);
    CB_SaveFormat->setObjectName(QStringLiteral("CB_SaveFormat"));
    CB_SaveFormat->setFont(AppFont(8));
    const QStringList captions{QStringLiteral("Keep"), QStringLiteral("JPEG"), QStringLiteral("PNG"),
                               QStringLiteral("WebP"), QStringLiteral("AVIF")};
    const QStringList names = OutputFormatNames();
    for (int i = 0; i < names.size(); ++i)
        CB_SaveFormat->addItem(captions.value(i), names.at(i));
    CB_SaveFormat->setToolTip(QStringLiteral("\"Keep\" keeps each photo's format; HEIC and JPEG XL photos are "
                                             "saved as JPEG."));
    CB_SaveFormat->setGeometry(InnerLeft + 44, FormatTop, 78, 22);

    SE_SaveQuality = new QSpinBox(panel_SaveToDisk);
    SE_SaveQuality->setObjectName(QStringLiteral("SE_SaveQuality"));
    SE_SaveQuality->setFont(AppFont(8));
    SE_SaveQuality->setRange(0, 100);
    SE_SaveQuality->setSpecialValueText(QStringLiteral("auto"));
    SE_SaveQuality->setToolTip(QStringLiteral("Quality of JPEG, WebP and AVIF files, 1-100; auto keeps a JPEG's own."));
    SE_SaveQuality->setGeometry(InnerLeft + 126, FormatTop, InnerWidth - 126, 22);

    const int chosen = CB_SaveFormat->findData(FConfig->ReadString(SaveFormatKey, names.first(), CommonSection));
    CB_SaveFormat->setCurrentIndex(std::max(0, chosen));
    SE_SaveQuality->setValue(FConfig->ReadString(SaveQualityKey, QStringLiteral("0"), CommonSection).toInt());
    SE_SaveQuality->setEnabled(CB_SaveFormat->currentData().toString() != QLatin1String("png"));
    connect(CB_SaveFormat, &QComboBox::activated, this, &TFrame_SaveUpload::SaveFormatChange);
    connect(SE_SaveQuality, &QSpinBox::editingFinished, this, &TFrame_SaveUpload::SaveFormatChange);
}

TOutputFormat TFrame_SaveUpload::ChosenFormat() const
{
    TOutputFormat format;
    ReadOutputFormat(CB_SaveFormat->currentData().toString(), format);
    if (SE_SaveQuality->value() > 0)
        format.Quality = SE_SaveQuality->value();
    return format;
}

void TFrame_SaveUpload::SaveFormatChange()
{
    SE_SaveQuality->setEnabled(CB_SaveFormat->currentData().toString() != QLatin1String("png"));
    try {
        FConfig->WriteString(SaveFormatKey, CB_SaveFormat->currentData().toString(), CommonSection);
        FConfig->WriteString(SaveQualityKey, QString::number(SE_SaveQuality->value()), CommonSection);
    } catch (const EConfigError &error) {
        QMessageBox::warning(this, QApplication::applicationDisplayName(), QString::fromUtf8(error.what()));
    }
}

QLineEdit *TFrame_SaveUpload::MakeNameEdit(const char *name, int maxLength, const QString &text)
{
    auto *edit = new QLineEdit(panel_AdvOptsHolder);
    edit->setObjectName(QLatin1String(name));
    edit->setMaxLength(maxLength);
    edit->setText(text);
    edit->setFrame(false);
    edit->setFont(AppFont(8));
    return edit;
}

TMyLabel *TFrame_SaveUpload::MakeLegendTag(const char *name, const QString &tag,
                                           const QString &meaning, int top)
{
    TMyLabel *tagLabel = MakeTextLabel(panel_AdvOptsHolder, name);
    tagLabel->SetCaption(tag);
    tagLabel->SetTransparent(false);
    tagLabel->SetWordWrap(false);
    tagLabel->SetAlignment(Qt::AlignHCenter);
    tagLabel->SetTextMargin(0);
    tagLabel->SetBorderRadius(3);
    tagLabel->setFont(AppFont(8, true));
    tagLabel->setGeometry(0, top, 26, 16);

    TMyLabel *meaningLabel = MakeTextLabel(panel_AdvOptsHolder, "");
    meaningLabel->setObjectName(QLatin1String(name) + QStringLiteral("Text"));
    meaningLabel->SetCaption(meaning);
    meaningLabel->SetTextMargin(0);
    meaningLabel->SetFontColor(Colour(clHouseDarkGrey));
    meaningLabel->setGeometry(32, top, InnerWidth - 32, 16);
    return tagLabel;
}

void TFrame_SaveUpload::BuildAdvancedNaming()
{
    panel_AdvOptsHolder = new QWidget(panel_SaveToDisk);
    panel_AdvOptsHolder->setObjectName(QStringLiteral("panel_AdvOptsHolder"));
    panel_AdvOptsHolder->setGeometry(InnerLeft, AdvOptsTop, InnerWidth, AdvOptsHeight);

    label_FileRenamePanelHeader = MakeTextLabel(panel_AdvOptsHolder, "label_FileRenamePanelHeader");
    label_FileRenamePanelHeader->SetCaption(QStringLiteral("- rename files"));
    label_FileRenamePanelHeader->SetTextMargin(0);
    label_FileRenamePanelHeader->setFont(AppFont(8, true));
    label_FileRenamePanelHeader->setGeometry(0, 0, InnerWidth, 16);

    LE_Prefix = MakeNameEdit("LE_Prefix", 6, QString());
    LE_Basename = MakeNameEdit("LE_Basename", 32, QStringLiteral("%N"));
    LE_Suffix = MakeNameEdit("LE_Suffix", 6, QStringLiteral("_OM"));
    struct TEditPlace
    {
        QLineEdit *Edit;
        const char *Label;
        int Left;
        int Width;
    };
    const TEditPlace places[] = {{LE_Prefix, "prefix", 0, 44},
                                 {LE_Basename, "file name", 56, 69},
                                 {LE_Suffix, "suffix", 137, 44}};
    for (const TEditPlace &place : places) {
        TMyLabel *label = MakeTextLabel(panel_AdvOptsHolder, "");
        label->setObjectName(place.Edit->objectName() + QStringLiteral("Label"));
        label->SetCaption(QLatin1String(place.Label));
        label->SetTextMargin(0);
        label->SetFontColor(Colour(clHouseDarkGrey));
        label->setGeometry(place.Left, 20, place.Width, 14);
        place.Edit->setGeometry(place.Left, 36, place.Width, 20);
    }
    for (int left : {44, 125}) {
        TMyLabel *plus = MakeTextLabel(panel_AdvOptsHolder, "");
        plus->SetCaption(QStringLiteral("+"));
        plus->SetTextMargin(0);
        plus->SetAlignment(Qt::AlignHCenter);
        plus->setFont(AppFont(9, true));
        plus->setGeometry(left, 36, 12, 20);
    }

    label_VarCNT = MakeLegendTag("label_VarCNT", QStringLiteral("%C"),
                                 QStringLiteral("- inserts counter"), 66);
    label_VarDATE = MakeLegendTag("label_VarDATE", QStringLiteral("%D"),
                                  QStringLiteral("- inserts current date"), 86);
    label_VarONAME = MakeLegendTag("label_VarONAME", QStringLiteral("%N"),
                                   QStringLiteral("- inserts original filename"), 106);
    label_VarTAKEN = MakeLegendTag("label_VarTAKEN", QStringLiteral("%T"),
                                   QStringLiteral("- inserts date and time taken"), 126);
    label_VarTITLE = MakeLegendTag("label_VarTITLE", QStringLiteral("%F"),
                                   QStringLiteral("- inserts Flickr title"), 146);
}

// The header is enabled while someone is signed in to Flickr.
void TFrame_SaveUpload::BuildUploadSection()
{
    panel_FlickrUpload = new TMyPanel(panel_SaveUploadMenuHolder);
    panel_FlickrUpload->setObjectName(QStringLiteral("panel_FlickrUpload"));
    panel_FlickrUpload->SetBorderWidth(SectionBorder);
    panel_FlickrUpload->SetPaddingBottom(SectionPadding);
    panel_FlickrUpload->setFixedSize(SectionWidth, UploadSectionHeight);
    FUploadSection = {panel_FlickrUpload, MakeHeader(panel_FlickrUpload, "menu_UploadFlickr",
                                                     QStringLiteral("Upload to Flickr")),
                      UploadSectionHeight, true};
    menu_UploadFlickr = FUploadSection.Header;
    menu_UploadFlickr->setEnabled(false);
    connect(menu_UploadFlickr, &TMyLabel::clicked, this, &TFrame_SaveUpload::menu_UploadFlickrClick);

    panel_UploadMenuItemsHolder = new QWidget(panel_FlickrUpload);
    panel_UploadMenuItemsHolder->setObjectName(QStringLiteral("panel_UploadMenuItemsHolder"));
    panel_UploadMenuItemsHolder->setGeometry(SectionBorder, SectionBorder + HeaderHeight,
                                             SectionWidth - 2 * SectionBorder,
                                             UploadSectionHeight - HeaderHeight - 2 * SectionBorder
                                                 - SectionPadding);
    UploadSection = new TUploadSection(FBatch, panel_UploadMenuItemsHolder);
    UploadSection->setGeometry(panel_UploadMenuItemsHolder->rect());
    UploadSection->OnRunning = [this](bool running) { SetUploadingControls(running); };
    UploadSection->OnSelectAll = [this] { SelectAllPhotos(); };
    UploadSection->OnUploaded = [this](const QString &ids) {
        ShowEndDialog(1, FFlickr->Hosts().Web + QStringLiteral("/tools/uploader_edit.gne?ids=") + ids);
    };
}

void TFrame_SaveUpload::BuildExporter()
{
    panel_Exporter = new TMyPanel(this);
    panel_Exporter->setObjectName(QStringLiteral("panel_Exporter"));
    panel_Exporter->SetBorderWidth(ExporterBorder);
    panel_Exporter->SetBorderColor(Qt::white);

    label_ExpHeader = MakeTextLabel(panel_Exporter, "label_ExpHeader");
    label_ExpHeader->setFont(AppFont(16));
    label_ExpHeader->SetWordWrap(false);
    label_ExpHeader->SetCaptions({QStringLiteral("Save/upload photos"),
                                  QStringLiteral("Save photos to disk"),
                                  QStringLiteral("Upload photos to Flickr")});
    label_ExpHeader->SetCaptionIndex(expHeaderPage);
    label_ExpHeader->setFixedHeight(40);
    auto *headerLayout = new QHBoxLayout(label_ExpHeader);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->addStretch(1);
    headerLayout->addWidget(UploadSection->panel_QuotaHolder);

    panel_PicHolder = new TMyPanel(panel_Exporter);
    panel_PicHolder->setObjectName(QStringLiteral("panel_PicHolder"));
    panel_PicHolder->SetBorderWidth(1);
    panel_PicHolder->SetBorderColor(Colour(clSilver));

    panel_PicHolderCaption = new TMyPanel(panel_PicHolder);
    panel_PicHolderCaption->setObjectName(QStringLiteral("panel_PicHolderCaption"));
    panel_PicHolderCaption->setFixedHeight(CaptionBarHeight);
    label_FilesAndSets = MakeTextLabel(panel_PicHolderCaption, "label_FilesAndSets");
    label_FilesAndSets->SetCaption(QStringLiteral("Your cooked photos"));
    label_FilesAndSets->SetWordWrap(false);
    label_FilesAndSets->setFont(AppFont(9, true));
    bt_SelectAll = new TMyLabel(panel_PicHolderCaption);
    bt_SelectAll->setObjectName(QStringLiteral("bt_SelectAll"));
    bt_SelectAll->SetCaptions({QStringLiteral("Select All"), QStringLiteral("Deselect")});
    bt_SelectAll->SetCaptionIndex(selSelectAll);
    bt_SelectAll->setToolTip(QStringLiteral("Hotkey: CTRL + A"));
    bt_SelectAll->setFont(AppFont(8, true));
    bt_SelectAll->SetFontColor(Qt::white);
    bt_SelectAll->SetAlignment(Qt::AlignHCenter);
    bt_SelectAll->SetBorderRadius(5);
    bt_SelectAll->SetBorderWidth(0);
    bt_SelectAll->SetHotTrackInUse(true);
    bt_SelectAll->setCursor(Qt::PointingHandCursor);
    bt_SelectAll->setFixedSize(80, 20);
    connect(bt_SelectAll, &TMyLabel::clicked, this, &TFrame_SaveUpload::bt_SelectAllClick);
    auto *captionLayout = new QHBoxLayout(panel_PicHolderCaption);
    captionLayout->setContentsMargins(0, 0, 3, 0);
    bt_Rights = MakeLink(panel_PicHolderCaption, "bt_Rights", QStringLiteral("Rights and privacy"));
    bt_Rights->setToolTip(QStringLiteral("Creator, copyright and location, written into every photo saved or uploaded"));
    connect(bt_Rights, &TMyLabel::clicked, this, &TFrame_SaveUpload::bt_RightsClick);
    captionLayout->addWidget(label_FilesAndSets, 1);
    captionLayout->addWidget(bt_Rights);
    captionLayout->addSpacing(12);
    captionLayout->addWidget(bt_SelectAll);

    auto *picLayout = new QVBoxLayout(panel_PicHolder);
    picLayout->setContentsMargins(1, 1, 1, 1);
    picLayout->setSpacing(0);
    picLayout->addWidget(panel_PicHolderCaption);

    auto *layout = new QVBoxLayout(panel_Exporter);
    layout->setContentsMargins(ExporterBorder, ExporterBorder, ExporterBorder, ExporterBorder);
    layout->setSpacing(4);
    layout->addWidget(label_ExpHeader);
    layout->addWidget(panel_PicHolder, 1);
}

void TFrame_SaveUpload::ApplyColors()
{
    const QColor blue = Colour(clHouseBlue);
    const QColor lightGrey = Colour(clHouseLightGrey);
    for (TMyLabel *button : {bt_Save, bt_SelectAll})
        button->SetColor(blue);
    for (TMyLabel *header : {menu_SaveToDisk, menu_UploadFlickr}) {
        header->SetColor(lightGrey);
        header->SetFontColor(blue);
    }
    panel_PicHolderCaption->SetColor(lightGrey);
    for (TMyLabel *link : {menu_SelectFolder, menu_AdvOpts, label_FilesAndSets})
        link->SetFontColor(blue);
    QPalette folderPalette = LE_CurrFolder->palette();
    folderPalette.setColor(QPalette::Text, blue);
    folderPalette.setColor(QPalette::Base, Qt::white);
    LE_CurrFolder->setPalette(folderPalette);
    label_ExpHeader->SetFontColor(Colour(clHouseDarkGrey));
    label_CurrFolder->SetFontColor(Colour(clHouseDarkGrey));
    label_FileRenamePanelHeader->SetFontColor(Colour(clHouseDarkGrey));
    box_Hint->SetColor(Colour(clHouseHintYellow));
    box_Hint->SetBorderColor(Colour(clHouseHintYellow));
    for (QLineEdit *edit : {LE_Prefix, LE_Basename, LE_Suffix}) {
        QPalette pal = edit->palette();
        pal.setColor(QPalette::Base, Colour(clHouseInputYellow));
        pal.setColor(QPalette::Text, Qt::black);
        edit->setPalette(pal);
    }
    for (TMyLabel *tag : {label_VarCNT, label_VarDATE, label_VarONAME, label_VarTAKEN, label_VarTITLE}) {
        tag->SetColor(lightGrey);
        tag->SetFontColor(Colour(clHouseDarkGrey));
    }
    panel_SaveToDisk->SetBorderColor(Colour(clSilver));
    panel_FlickrUpload->SetBorderColor(Colour(clSilver));
}

void TFrame_SaveUpload::SetSaveFolder(const QString &folder)
{
    if (folder == FSaveFolder)
        return;
    FSaveFolder = folder;
    LE_CurrFolderChange();
}

// Shows the folder shortened to the edit's width; FSaveFolder keeps it whole.
void TFrame_SaveUpload::LE_CurrFolderChange()
{
    LE_CurrFolder->setText(
        ShortenedPath(FSaveFolder, LE_CurrFolder->fontMetrics(), LE_CurrFolder->width() - 4));
    LE_CurrFolder->setToolTip(FSaveFolder);
    LE_CurrFolder->setCursorPosition(0);
}

bool TFrame_SaveUpload::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == LE_CurrFolder && event->type() == QEvent::Resize)
        LE_CurrFolderChange();
    return QFrame::eventFilter(watched, event);
}

int TFrame_SaveUpload::CollapsedHeight(const TSection &section) const
{
    return section.Header->height() + section.Panel->PaddingBottom() + 2 * section.Panel->BorderWidth();
}

void TFrame_SaveUpload::OpenSection(TSection &section, int hint, int headerCaption)
{
    section.Panel->setFixedHeight(section.FullHeight);
    section.Open = true;
    ShowHint(hint);
    label_ExpHeader->SetCaptionIndex(headerCaption);
}

void TFrame_SaveUpload::CloseSection(TSection &section)
{
    section.FullHeight = section.Panel->height();
    section.Panel->setFixedHeight(CollapsedHeight(section));
    section.Open = false;
}

void TFrame_SaveUpload::ShowHint(int index)
{
    box_Hint->SetResIdIndex(index);
}

void TFrame_SaveUpload::ShowSavePanel(bool show)
{
    if (show && !FSaveSection.Open)
        OpenSection(FSaveSection, hintSaveOpen, expHeaderSave);
    else if (!show && FSaveSection.Open)
        CloseSection(FSaveSection);
}

void TFrame_SaveUpload::ShowUploadPanel(bool show)
{
    // Opened or closed, the section leaves nothing selected: the button
    // offers to select again.
    if (show && !FUploadSection.Open) {
        if (UploadSection->Open()) {
            OpenSection(FUploadSection, hintUploadOpen, expHeaderUpload);
            bt_SelectAll->SetCaptionIndex(selSelectAll);
        }
    } else if (!show && FUploadSection.Open) {
        UploadSection->Close();
        CloseSection(FUploadSection);
        bt_SelectAll->SetCaptionIndex(selSelectAll);
    }
    if (!FSaveSection.Open && !FUploadSection.Open)
        ShowHint(hintBothClosed);
}

void TFrame_SaveUpload::SetGrid(MView *grid)
{
    FGrid = grid;
    UploadSection->SetGrid(grid);
}

void TFrame_SaveUpload::SetFlickr(TFlickr *flickr)
{
    FFlickr = flickr;
    UploadSection->SetFlickr(flickr);
}

void TFrame_SaveUpload::ForgetUploadDefaults()
{
    UploadSection->ForgetUploadDefaults();
    ShowUploadPanel(false);
}

bool TFrame_SaveUpload::IsAdvancedNamingOpen() const
{
    return !panel_AdvOptsHolder->isHidden();
}

// The section and its button move down by the holder's height while the
// naming edits show.
void TFrame_SaveUpload::ShowAdvancedNaming(bool show)
{
    if (show == IsAdvancedNamingOpen())
        return;
    const int shift = show ? AdvOptsHeight : -AdvOptsHeight;
    panel_AdvOptsHolder->setVisible(show);
    bt_Save->move(bt_Save->x(), bt_Save->y() + shift);
    if (FSaveSection.Open)
        panel_SaveToDisk->setFixedHeight(panel_SaveToDisk->height() + shift);
    else
        FSaveSection.FullHeight += shift;
}

void TFrame_SaveUpload::menu_SaveToDiskClick()
{
    ShowSavePanel(!FSaveSection.Open);
    ShowUploadPanel(false);
}

void TFrame_SaveUpload::menu_UploadFlickrClick()
{
    ShowSavePanel(false);
    ShowUploadPanel(!FUploadSection.Open);
}

void TFrame_SaveUpload::menu_AdvOptsClick()
{
    ShowAdvancedNaming(!IsAdvancedNamingOpen());
}

void TFrame_SaveUpload::menu_SelectFolderClick()
{
    if (!QFileInfo(FSaveFolder).isDir())
        SetSaveFolder(TOMConfig::GetPicturesFolder());
    QFileDialog dialog(this, menu_SelectFolder->Caption(), FSaveFolder);
    dialog.setObjectName(QStringLiteral("SelectFolderDialog"));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString path = dialog.selectedFiles().constFirst();
    if (!path.isEmpty())
        SetSaveFolder(withTrailingSlash(path));
    try {
        FConfig->WriteString(LastSavePathKey, FSaveFolder, CommonSection);
    } catch (const EConfigError &error) {
        QMessageBox::warning(this, QApplication::applicationDisplayName(),
                             QString::fromUtf8(error.what()));
    }
}

bool TFrame_SaveUpload::SaveUnsavedPhotos(const std::function<void()> &afterSaved)
{
    if (FRun || !FGrid)
        return false;
    FGrid->deselectAll();
    for (int index = 0; index < FGrid->imageCount(); ++index)
        if (const TBatchItem *item = FBatch->GetItem(FGrid->imageID(index)); item && item->Unsaved)
            FGrid->addToSelection(index);
    MViewImageSelect(-1);
    if (!FSaveSection.Open)
        menu_SaveToDiskClick();
    FAfterSaved = afterSaved ? afterSaved : [] {};
    bt_SaveClick();
    if (!FRun)
        FAfterSaved = nullptr;
    return FRun != nullptr;
}

void TFrame_SaveUpload::bt_SaveClick()
{
    if (FRun || !FGrid || FGrid->imageCount() == 0)
        return;
    if (IsAdvancedNamingOpen()
        && (LE_Prefix->text() + LE_Basename->text() + LE_Suffix->text()).isEmpty())
        return;
    if (FGrid->selectedCount() == 0)
        SelectAllPhotos();
    MakeDefaultFolder();
    StartSave();
}

// In a new home the default folder may not exist yet, so it is made. A folder
// the user chose that has gone (an unplugged drive) is not made again where
// the user did not mean: each photo then says why it could not be saved.
void TFrame_SaveUpload::MakeDefaultFolder()
{
    if (FSaveFolder == TOMConfig::GetPicturesFolder())
        QDir().mkpath(FSaveFolder);
}

// The current file of each photo of the run; a photo that has left the
// batch gives an empty entry, which the run skips.
QStringList TFrame_SaveUpload::RunFiles() const
{
    QStringList files;
    for (int id : FRunIDs) {
        const TBatchItem *item = FBatch->GetItem(id);
        files << (item ? item->CurFile : QString());
    }
    return files;
}

void TFrame_SaveUpload::StartSave()
{
    FRunIDs.clear();
    for (int index : FGrid->selectedIndexes())
        FRunIDs << FGrid->imageID(index);
    const QStringList files = RunFiles();
    QStringList origFiles, titles;
    for (int id : std::as_const(FRunIDs)) {
        const TBatchItem *item = FBatch->GetItem(id);
        origFiles << (item ? item->OrigFile : QString());
        const bool fromFlickr = item && !item->FlickrInfo.FlickrId.isEmpty() && !item->FlickrInfo.IsSet;
        titles << (fromFlickr ? item->FlickrInfo.Title : QString());
    }
    FStatBar->SetProcess(TFrame_StatBar::psSaving);
    FStatBar->ShowBar();
    FStatBar->ShowCancel([this] {
        if (FRun)
            FRun->Stop();
    });
    QApplication::setOverrideCursor(Qt::BusyCursor);
    SetSavingControls(true);

    TSaveNaming naming;
    naming.Advanced = IsAdvancedNamingOpen();
    naming.Template = LE_Prefix->text() + LE_Basename->text() + LE_Suffix->text();
    naming.DateTag = label_VarDATE->Caption();
    naming.CounterTag = label_VarCNT->Caption();
    naming.NameTag = label_VarONAME->Caption();
    naming.TakenTag = label_VarTAKEN->Caption();
    naming.TitleTag = label_VarTITLE->Caption();
    naming.Date = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));

    FRun = new TSaveRun(files, FSaveFolder, naming, ChosenFormat(), this);
    FRun->Rights = FBatch->Rights;
    FRun->OrigFiles = origFiles;
    FRun->Titles = titles;
    FRun->OnExists = [this](const QString &name) { return AskExists(name); };
    FRun->OnFailed = [this](const QString &name, const QString &why) { return AskFailed(name, why); };
    connect(FRun, &TSaveRun::PhotoSaved, this, [this](int index) {
        if (TBatchItem *item = FBatch->GetItem(FRunIDs.value(index, -1)))
            item->Unsaved = false;
    });
    connect(FRun, &TSaveRun::Progress, this, &TFrame_SaveUpload::SaveProgress);
    connect(FRun, &TSaveRun::Finished, this, &TFrame_SaveUpload::SaveRunFinished);
    FRun->Start();
}

int TFrame_SaveUpload::AskExists(const QString &name)
{
    ErrorDlg->SetKind(2);
    ErrorDlg->Detail = name;
    return ErrorDlg->exec();
}

// The system's reason comes first, then the question of the message kind.
int TFrame_SaveUpload::AskFailed(const QString &name, const QString &why)
{
    ErrorDlg->SetKind(3);
    ErrorDlg->Detail = name;
    ErrorDlg->label_Expl->SetCaption(why + QStringLiteral("\n\n") + ErrorDlg->label_Expl->Caption());
    return ErrorDlg->exec();
}

void TFrame_SaveUpload::SaveProgress(int done, int total)
{
    FStatBar->SetProgress(done, total);
}

// The grid and the buttons stay out of reach while the run works from the
// list it took at the start.
void TFrame_SaveUpload::SetSavingControls(bool saving)
{
    bt_SelectAll->setVisible(!saving);
    FGrid->setEnabled(!saving);
    for (QWidget *control : {static_cast<QWidget *>(bt_Save), static_cast<QWidget *>(menu_SelectFolder),
                             static_cast<QWidget *>(menu_AdvOpts), static_cast<QWidget *>(panel_AdvOptsHolder),
                             static_cast<QWidget *>(CB_SaveFormat)})
        control->setEnabled(!saving);
    SE_SaveQuality->setEnabled(!saving && CB_SaveFormat->currentData().toString() != QLatin1String("png"));
}

void TFrame_SaveUpload::SaveRunFinished(bool cancelled)
{
    const QStringList warnings = FRun->Warnings();
    FRun->deleteLater();
    FRun = nullptr;
    FStatBar->HideCancel();
    FStatBar->HideBar(true);
    QApplication::restoreOverrideCursor();
    SetSavingControls(false);
    if (!warnings.isEmpty())
        QMessageBox::warning(this, QApplication::applicationDisplayName(),
                             QStringLiteral("The photos were saved, but not all the rights went into them:\n\n")
                                 + warnings.join(u'\n'));
    // A save asked for before closing or a new batch goes on to it, and only
    // when nothing is left to lose.
    if (const std::function<void()> afterSaved = std::exchange(FAfterSaved, nullptr)) {
        emit SaveFinished(cancelled);
        if (!cancelled && FBatch->UnsavedCount() == 0)
            afterSaved();
        return;
    }
    if (!cancelled)
        ShowEndDialog(0, FSaveFolder);
    emit SaveFinished(cancelled);
}

// While photos go to Flickr the page's own buttons and the other section
// stay out of reach; the progress dialog holds the window meanwhile.
void TFrame_SaveUpload::SetUploadingControls(bool uploading)
{
    bt_SelectAll->setVisible(!uploading);
    menu_SaveToDisk->setEnabled(!uploading);
    if (FGrid)
        FGrid->setEnabled(!uploading);
}

// Mode 0 after a save (target: the folder), 1 after an upload (target: the
// page where Flickr lets the user edit the new photos).
void TFrame_SaveUpload::ShowEndDialog(int mode, const QString &target)
{
    TEndForm endForm(window());
    endForm.SetMode(mode);
    endForm.Target = target;
    const int result = endForm.exec();
    if (result == endCloseApplication) {
        window()->close();
    } else if (result == endNewBatch) {
        if (!OnMayDropUnsaved || OnMayDropUnsaved([this] { StartNewBatch(); }))
            StartNewBatch();
    }
}

void TFrame_SaveUpload::StartNewBatch()
{
    ShowUploadPanel(false);
    FBatch->Clear();
    FGrid->clear();
    if (OnNewBatch)
        OnNewBatch();
    if (OnShowPage)
        OnShowPage(0);
}

void TFrame_SaveUpload::showEvent(QShowEvent *event)
{
    QFrame::showEvent(event);
    Repaint();
}

void TFrame_SaveUpload::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    UploadSection->CentreProgressDialog();
}

void TFrame_SaveUpload::Repaint()
{
    if (!FGrid)
        return;
    FGrid->placeIn(panel_PicHolder, 1);
    // Read after the commands on the left and "Select All" above it.
    QWidget::setTabOrder(bt_SelectAll, FGrid);
    FGrid->setFlow(MView::Flow::Columns);
    FGrid->setGaps(GridGap, GridGap);
    BindGridEvents();
    FGrid->deselectAll();
    // The selection left by a save is gone; the button must not offer to
    // clear it.
    bt_SelectAll->SetCaptionIndex(selSelectAll);
    FGrid->viewport()->update();
    if (FGrid->isVisible())
        FGrid->setFocus();
}

// Drawing and mouse buttons stay with the Import/Edit page; the Delete key
// goes to its key-up handler, which the page before may have replaced.
void TFrame_SaveUpload::BindGridEvents()
{
    MView::UserEvents events = FGrid->userEvents();
    events.onImageSelect = [this](int index) { MViewImageSelect(index); };
    events.onImageDeselect = [this](int index) { MViewImageDeselect(index); };
    events.onClick = [this](QPoint pos) { MViewClick(pos); };
    events.onKeyDown = [this](QKeyEvent *event) { MViewKeyDown(event); };
    events.onKeyUp = OnGridKeyUp;
    FGrid->setUserEvents(events);
}

void TFrame_SaveUpload::MViewImageSelect(int index)
{
    if (FGrid->selectedCount() == FGrid->imageCount())
        bt_SelectAll->SetCaptionIndex(selDeselect);
    if (!FUploadSection.Open)
        return;
    UploadSection->MViewImageSelect(index);
    if (FGrid->selectedCount() > 0)
        ShowHint(hintUploadSelected);
}

void TFrame_SaveUpload::MViewImageDeselect(int index)
{
    bt_SelectAll->SetCaptionIndex(selSelectAll);
    if (!FUploadSection.Open)
        return;
    UploadSection->UpdateBatchSize();
    UploadSection->MViewImageDeselect(index);
    if (index < 0 || FGrid->selectedCount() < 2)
        ShowHint(hintUploadOpen);
}

void TFrame_SaveUpload::MViewClick(QPoint pos)
{
    if (FGrid->imageAt(pos) < 0) {
        MViewImageDeselect(-1);
        FGrid->deselectAll();
    }
    FGrid->viewport()->update();
}

void TFrame_SaveUpload::MViewKeyDown(QKeyEvent *event)
{
    if (event->key() == Qt::Key_A && event->modifiers() == Qt::ControlModifier)
        bt_SelectAllClick();
}

void TFrame_SaveUpload::bt_RightsClick()
{
    EditRights(this, *FBatch);
}

void TFrame_SaveUpload::bt_SelectAllClick()
{
    if (!FGrid)
        return;
    if (bt_SelectAll->CaptionIndex() == selDeselect) {
        // Text typed for the selected photos reaches them before they leave
        // the selection.
        MViewImageDeselect(-1);
        FGrid->deselectAll();
        return;
    }
    SelectAllPhotos();
    FGrid->setFocus();
}

// As the user's own Select All: the caption switches to "Deselect" and the
// upload editors show the whole selection.
void TFrame_SaveUpload::SelectAllPhotos()
{
    FGrid->selectAll();
    MViewImageSelect(-1);
}
