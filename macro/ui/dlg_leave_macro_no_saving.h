// TDlgLeaveMacroNoSavingForm: the question before leaving the macro editor without keeping the
// edits.
#pragma once

#include "skin/message_dialog.h"

class TDlgLeaveMacroNoSavingForm : public velkoran::skin::MessageDialog {
    Q_OBJECT
public:
    explicit TDlgLeaveMacroNoSavingForm(QWidget* parent = nullptr);
};

// Shows the question modally: 1 for OK, 2 for CANCEL or close.
int AskLeaveMacroNoSaving(QWidget* AParent = nullptr);
