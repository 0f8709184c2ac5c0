/*
 * Runs the Create dialog, which asks for a macro name and, on OK, has
 * TuiMacroClass::SaveNewMacroFile write the macro's file into FMacroPath before closing. When
 * shown, the window is brought to the front. On its first activation a click is sent into the name
 * box, so typing goes there at once. Enter in the box confirms like OK.
 */
#include "macro/ui/frm_creat.h"

#include "macro/macro_model.h"
#include "macro/ui/capture_support.h"
#include "skin/buttons.h"
#include "skin/labels.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>

using namespace velkoran::macro_ui;

TFrmCreat::TFrmCreat(std::u16string AMacroPath, std::span<const TMACROKEYINFO> ACurrentMacros,
                     QWidget* parent)
    : SkinDialog(parent), FMacroPath(std::move(AMacroPath)), FCurrentMacros(ACurrentMacros) {
    setObjectName(QStringLiteral("FrmCreat"));
    // The frame's own OK and CANCEL handlers are left out (false) so that OK goes through Confirm;
    // close still ends with 2.
    const auto frame = buildDialogFrame(this, tr("Create"), false);
    auto* label = new velkoran::skin::Label(tr("New Marco Name :"),
                                            velkoran::skin::Label::Kind::Caption, this);
    label->setObjectName(QStringLiteral("LabelNewMacroName"));
    label->setGeometry(24, 56, 160, 32);
    TextboxMacroName = new QLineEdit(this);
    TextboxMacroName->setObjectName(QStringLiteral("TextboxMacroName"));
    TextboxMacroName->setGeometry(184, 56, 244, 32);
    TextboxMacroName->setAccessibleName(tr("New Marco Name :"));
    label->setBuddy(TextboxMacroName);
    TextboxMacroName->installEventFilter(this);
    connect(frame.ok, &QAbstractButton::clicked, this, &TFrmCreat::Confirm);
    connect(frame.cancel, &QAbstractButton::clicked, this, [this] { done(2); });
}

void TFrmCreat::showEvent(QShowEvent* event) {
    SkinDialog::showEvent(event);
    // The zero timer defers the request until after the show has been processed.
    QTimer::singleShot(0, this, [this] { ForceForegroundWindow(this); });
}

void TFrmCreat::changeEvent(QEvent* event) {
    SkinDialog::changeEvent(event);
    // FClicked limits the click to the first activation, not every time the window regains focus.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && !FClicked) {
        FClicked = true;
        clickIntoTextBox(TextboxMacroName);
    }
}

bool TFrmCreat::eventFilter(QObject* watched, QEvent* event) {
    if (watched == TextboxMacroName) {
        // Enter is taken on its release; its press must not reach the dialog,
        // whose own Enter handling would press a button.
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                // Auto-repeated releases are swallowed too, so holding Enter confirms only once.
                if (event->type() == QEvent::KeyRelease &&
                    !static_cast<QKeyEvent*>(event)->isAutoRepeat())
                    Confirm();
                return true;
            }
        }
    }
    return SkinDialog::eventFilter(watched, event);
}

void TFrmCreat::Confirm() {
    const std::u16string name = cutToUnits(TextboxMacroName->text(), 50);
    // An empty name writes no file, yet the dialog still closes with 1 and an empty FMacroName.
    if (!name.empty()) {
        TMacroFileError error;
        bool ofCurrent = false;
        if (!TuiMacroClass::SaveNewMacroFile(FMacroPath, name, FCurrentMacros, &error,
                                             &ofCurrent)) {
            // The dialog stays open: the user may pick another name or cancel.
            showErrorMessage(this, tr("Error"),
                             tr("Cannot create file \"%1\". %2")
                                 .arg(QString::fromStdU16String(error.Path.u16string()),
                                      QString::fromStdString(error.Code.message())));
            return;
        }
        // ofCurrent tells the caller that the name belongs to a current macro, whose file
        // SaveNewMacroFile left alone.
        FOfCurrentMacro = ofCurrent;
    }
    FMacroName = name;
    done(1);
}

int ExecuteNewMacroDialog(std::u16string_view AMacroPath,
                          std::span<const TMACROKEYINFO> ACurrentMacros, std::u16string& AMacroName,
                          QWidget* AParent) {
    TFrmCreat dialog(std::u16string(AMacroPath), ACurrentMacros, AParent);
    dialog.centreOn(AParent);
    const int result = dialog.exec();
    // Only Confirm sets FMacroName, so after CANCEL or close AMacroName comes back empty.
    AMacroName = dialog.FMacroName;
    return result;
}
