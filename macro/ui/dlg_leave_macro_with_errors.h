// TDlgLeaveMacroWithErrorsForm: the question before leaving the macro editor while some macro has
// errors.
#pragma once

#include "skin/message_dialog.h"

class TDlgLeaveMacroWithErrorsForm : public velkoran::skin::MessageDialog {
    Q_OBJECT
public:
    explicit TDlgLeaveMacroWithErrorsForm(QWidget* parent = nullptr);
};

// Shows the question modally: 1 for OK, 2 for CANCEL or close.
int AskLeaveMacroWithErrors(QWidget* AParent = nullptr);
