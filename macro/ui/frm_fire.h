// TFrmFire, "Fire Settings": the repeat count and delay of a fire button.
#pragma once

#include "profile/records.h"
#include "skin/skin_window.h"

namespace velkoran::skin {
class Button;
class NumberBox;
} // namespace velkoran::skin

class TFrmFire : public velkoran::skin::SkinDialog {
    Q_OBJECT
public:
    explicit TFrmFire(QWidget* parent = nullptr);

    TFIREKEYINFO FFireKeyInfo{};

    velkoran::skin::NumberBox* NumBoxFire = nullptr;
    velkoran::skin::NumberBox* NumboxDelay = nullptr;
    // The button that shows "OK" is BtnAPPly, the one that shows "CANCEL" is
    // BtnOk.
    velkoran::skin::Button* BtnAPPly = nullptr;
    velkoran::skin::Button* BtnOk = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void BtnAPPlyClick();
};

int ExecuteFireKeyDialog(TFIREKEYINFO& AFireKeyInfo, QWidget* AParent = nullptr);
