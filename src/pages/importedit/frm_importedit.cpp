#include "frm_importedit.h"

#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

TFrame_ImportEdit::TFrame_ImportEdit(TOMConfig *config, TFrame_StatBar *statBar, TBatch *batch,
                                     QWidget *parent)
    : QFrame(parent), FConfig(config), FStatBar(statBar), FBatch(batch)
{
    setObjectName(QStringLiteral("frm_ImportEdit"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("TFrame_ImportEdit"), this), 0, Qt::AlignCenter);
}

void TFrame_ImportEdit::MViewKeyDown(QKeyEvent *event)
{
    if (event->key() == Qt::Key_A && event->modifiers() == Qt::ControlModifier)
        emit SelectAllRequested();
}
