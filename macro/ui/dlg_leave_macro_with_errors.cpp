#include "macro/ui/dlg_leave_macro_with_errors.h"

TDlgLeaveMacroWithErrorsForm::TDlgLeaveMacroWithErrorsForm(QWidget* parent)
    : MessageDialog(parent) {
    setObjectName(QStringLiteral("TDlgLeaveMacroWithErrorsForm"));
    setClientSize(QSize(452, 211));
    // The message is the dialog's picture: title and text, no second line.
    setTitle(tr("Warning"));
    setText(tr("Unreasonable macro detected , Do you wish to continue?"));
    setText2(QString());
    setIcon(Icon::Warning);
    addOkCancelButtons();
}

int AskLeaveMacroWithErrors(QWidget* AParent) {
    TDlgLeaveMacroWithErrorsForm dialog(AParent);
    dialog.centreOn(AParent);
    return dialog.exec();
}
