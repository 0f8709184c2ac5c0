// What the key capture dialogs and the macro editor share: the window side
// of the keyboard hook, the click into a text box, bringing a dialog to the
// front, the frame of the small dialogs and the error message.
#pragma once

#include "macro/hook.h"

#include <QObject>
#include <QPointer>
#include <QString>

class QLineEdit;
class QWidget;

namespace velkoran::skin {
class Button;
class Label;
class PictureButton;
class SkinDialog;
} // namespace velkoran::skin

namespace velkoran::macro_ui {

// The hook's host in a Qt application: the library's message is shown as a
// skinned error message, and the modifier state is read from the keys the
// application has seen go down and up (both sides of a pair alike) together
// with what the window system reports.
class QtHookHost : public QObject, public velkoran::macro::HookHost {
public:
    explicit QtHookHost(QWidget* messageParent);
    ~QtHookHost() override;

    void showErrorMessage(const std::u16string& text, const std::u16string& title) override;
    int16_t keyState(int virtualKey) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> messageParent_;
    Qt::KeyboardModifiers held_;
};

// Shows a skinned message with one OK button and the error icon.
void showErrorMessage(QWidget* parent, const QString& title, const QString& text,
                      const QString& text2 = {});

// Moves the pointer to the top-left corner of the box, presses the left
// button there, releases it 50 ms later and gives the box the focus, as a
// user clicking into it would.
void clickIntoTextBox(QLineEdit* box);

// ForceForegroundWindow: restores a minimised window, raises it and makes it
// the active window of the application. Reports whether it is active now.
bool ForceForegroundWindow(QWidget* window);

// The frame of the small dialogs: 452 x 213 (or `height`), a title, a close
// picture button (BtnClose) and the buttons "OK" and "CANCEL" at the bottom
// right. OK ends with 1, CANCEL and close with 2, unless the caller
// connects its own handlers (`connectButtons` false).
struct DialogFrame {
    velkoran::skin::Label* title = nullptr;
    velkoran::skin::PictureButton* close = nullptr;
    velkoran::skin::Button* ok = nullptr;
    velkoran::skin::Button* cancel = nullptr;
};
DialogFrame buildDialogFrame(velkoran::skin::SkinDialog* dialog, const QString& title,
                             bool connectButtons = true, int height = 213);

// Cuts a text to at most `units` UTF-16 code units, never through a
// surrogate pair.
std::u16string cutToUnits(const QString& text, int units);

} // namespace velkoran::macro_ui
