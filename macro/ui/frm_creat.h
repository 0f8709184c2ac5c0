// TFrmCreat, "Create": the name of a new macro. It also writes the new
// macro's empty file into the macro folder.
#pragma once

#include "profile/records.h"
#include "skin/skin_window.h"

#include <span>
#include <string>

class QLineEdit;

class TFrmCreat : public velkoran::skin::SkinDialog {
    Q_OBJECT
public:
    TFrmCreat(std::u16string AMacroPath, std::span<const TMACROKEYINFO> ACurrentMacros,
              QWidget* parent = nullptr);

    std::u16string FMacroPath;
    std::u16string FMacroName;
    // Set when the name belongs to a macro of the current list: its file was
    // left alone.
    bool FOfCurrentMacro = false;

    QLineEdit* TextboxMacroName = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Confirm();

    std::span<const TMACROKEYINFO> FCurrentMacros;
    bool FClicked = false;
};

// Asks for the name of a new macro; with OK and a name that is not empty the
// empty macro file is written first. AMacroName gets the name cut to 50
// units (empty when none was given). ACurrentMacros are the macros of the
// editor: the file of one of them is never replaced.
int ExecuteNewMacroDialog(std::u16string_view AMacroPath,
                          std::span<const TMACROKEYINFO> ACurrentMacros, std::u16string& AMacroName,
                          QWidget* AParent = nullptr);
