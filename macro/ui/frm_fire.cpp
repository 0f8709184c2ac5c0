/*
 * Runs the Fire Settings dialog: the repeat count and delay of FFireKeyInfo are shown in two
 * number boxes, each limited to 1 to 255. They are written back only by the button that shows OK.
 * ExecuteFireKeyDialog seeds the record and copies it back after the dialog closes.
 */
#include "macro/ui/frm_fire.h"

#include "macro/ui/capture_support.h"
#include "skin/buttons.h"
#include "skin/labels.h"
#include "skin/number_box.h"

using velkoran::skin::Label;
using velkoran::skin::NumberBox;

TFrmFire::TFrmFire(QWidget* parent) : SkinDialog(parent) {
    setObjectName(QStringLiteral("FrmFire"));
    const auto frame = velkoran::macro_ui::buildDialogFrame(this, tr("Fire Settings"), false);
    // The frame's OK button becomes BtnAPPly and its CANCEL button becomes BtnOk. Both are
    // connected below, because the frame's own handlers are left out.
    BtnAPPly = frame.ok;
    BtnAPPly->setObjectName(QStringLiteral("BtnAPPly"));
    BtnOk = frame.cancel;
    BtnOk->setObjectName(QStringLiteral("BtnOk"));

    auto* fire = new Label(tr("Fire:"), Label::Kind::Text, this);
    fire->setGeometry(60, 62, 80, 30);
    NumBoxFire = new NumberBox(this);
    NumBoxFire->setObjectName(QStringLiteral("NumBoxFire"));
    NumBoxFire->setRange(1, 255);
    NumBoxFire->setGeometry(150, 62, 120, 30);
    NumBoxFire->setAccessibleName(tr("Fire:"));
    fire->setBuddy(NumBoxFire);
    auto* delay = new Label(tr("Delay:"), Label::Kind::Text, this);
    delay->setGeometry(60, 104, 80, 30);
    NumboxDelay = new NumberBox(this);
    NumboxDelay->setObjectName(QStringLiteral("NumboxDelay"));
    NumboxDelay->setRange(1, 255);
    NumboxDelay->setGeometry(150, 104, 120, 30);
    NumboxDelay->setAccessibleName(tr("Delay:"));
    delay->setBuddy(NumboxDelay);
    auto* ms = new Label(tr("ms"), Label::Kind::Text, this);
    ms->setGeometry(280, 104, 40, 30);

    connect(BtnAPPly, &QAbstractButton::clicked, this, &TFrmFire::BtnAPPlyClick);
    connect(BtnOk, &QAbstractButton::clicked, this, [this] { done(2); });
}

void TFrmFire::showEvent(QShowEvent* event) {
    SkinDialog::showEvent(event);
    // A loop count of 0 means the record holds no setting yet, so the defaults 2 and 60 ms are
    // shown instead of its values.
    if (FFireKeyInfo.nLoopCount != 0) {
        NumBoxFire->setValue(FFireKeyInfo.nLoopCount);
        NumboxDelay->setValue(FFireKeyInfo.DelyValue);
    } else {
        NumBoxFire->setValue(2);
        NumboxDelay->setValue(60);
    }
}

void TFrmFire::BtnAPPlyClick() {
    // Finish what is being typed before the values are read.
    NumBoxFire->interpretText();
    NumboxDelay->interpretText();
    // Both values lie within 1 to 255 by the boxes' ranges, so the casts to 16 bits keep them
    // whole.
    FFireKeyInfo.nLoopCount = static_cast<uint16_t>(NumBoxFire->value());
    FFireKeyInfo.DelyValue = static_cast<uint16_t>(NumboxDelay->value());
    done(1);
}

int ExecuteFireKeyDialog(TFIREKEYINFO& AFireKeyInfo, QWidget* AParent) {
    TFrmFire dialog(AParent);
    dialog.FFireKeyInfo = AFireKeyInfo;
    dialog.centreOn(AParent);
    const int result = dialog.exec();
    // After CANCEL or close FFireKeyInfo is unchanged, so the caller gets its own values back.
    AFireKeyInfo = dialog.FFireKeyInfo;
    return result;
}
