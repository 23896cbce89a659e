#include "frm_wtm.h"

#include <QLabel>
#include <QVBoxLayout>

TFrame_WTM::TFrame_WTM(TOMConfig *config, TFrame_StatBar *statBar, TBatch *batch, QWidget *parent)
    : QFrame(parent), FConfig(config), FStatBar(statBar), FBatch(batch)
{
    setObjectName(QStringLiteral("frm_WTM"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("TFrame_WTM"), this), 0, Qt::AlignCenter);
}
