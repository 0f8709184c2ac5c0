#include "macro/ui/dlg_leave_macro_no_saving.h"

TDlgLeaveMacroNoSavingForm::TDlgLeaveMacroNoSavingForm(QWidget* parent) : MessageDialog(parent) {
    setObjectName(QStringLiteral("TDlgLeaveMacroNoSavingForm"));
    setClientSize(QSize(452, 211));
    // The message is the dialog's picture: title and text, no second line.
    setTitle(tr("Macro"));
    setText(tr("Do you want to leave Macro Manager without saving?"));
    setText2(QString());
    setIcon(Icon::Question);
    addOkCancelButtons();
}

int AskLeaveMacroNoSaving(QWidget* AParent) {
    TDlgLeaveMacroNoSavingForm dialog(AParent);
    dialog.centreOn(AParent);
    return dialog.exec();
}
