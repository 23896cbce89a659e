#include "frm_saveupload.h"

#include <QLabel>
#include <QVBoxLayout>

TFrame_SaveUpload::TFrame_SaveUpload(TOMConfig *config, TFrame_StatBar *statBar, TBatch *batch,
                                     QWidget *parent)
    : QFrame(parent), FConfig(config), FStatBar(statBar), FBatch(batch)
{
    setObjectName(QStringLiteral("frm_SaveUpload"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("TFrame_SaveUpload"), this), 0, Qt::AlignCenter);
}

void TFrame_SaveUpload::CollapseUploadSection()
{
    emit UploadSectionCollapsed();
}
