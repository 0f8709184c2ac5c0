// The four skinned message dialogs of the configuration window and the
// functions that show them. Each function creates its form, sets the texts,
// shows it modally, frees it and returns the modal result (1 = OK).
#pragma once

#include "skin/message_dialog.h"

#include <QObject>
#include <QString>

class QDialog;
class QWidget;

namespace velkoran::skin {
class Button;
class Label;
class PictureButton;
} // namespace velkoran::skin

// Reports each of our dialogs as it is shown, so that a test (or a tool that
// drives the window) can answer it. One instance per application.
class TDialogEvents : public QObject {
    Q_OBJECT
public:
    static TDialogEvents& instance();
signals:
    void shown(QDialog* Dialog);
};

// The window the dialogs are centred on (the main form); without one they
// are centred on the active window or the screen.
void SetDialogOwner(QWidget* Owner);
QWidget* DialogOwner();

// The message of a dialog whose texts are part of its picture: the texts are
// painted into the picture, which screen readers read by its accessible name.
class TMessagePicture : public QWidget {
    Q_OBJECT
public:
    explicit TMessagePicture(QWidget* Parent = nullptr);
    void SetTexts(const QString& Title, const QString& Text, const QString& Text2);

protected:
    void paintEvent(QPaintEvent* Event) override;

private:
    QString FTitle, FText, FText2;
};

// "OK" 1, "CANCEL" 2, the title bar's close button 2.
class TFrmDialog : public velkoran::skin::MessageDialog {
    Q_OBJECT
public:
    explicit TFrmDialog(QWidget* Parent = nullptr);
    velkoran::skin::Label* LabelTitle() const { return titleLabel(); }
    velkoran::skin::Label* LabelText() const { return textLabel(); }
    velkoran::skin::Label* LabelText1() const { return text2Label(); }

protected:
    void showEvent(QShowEvent* Event) override;
};

// The labels are hidden, the message is part of the picture. BTNOK sets
// FResult 1, BTNCANCEL 2; BSBTNCLOSE leaves 0. Each closes the form.
class TdlgResetAllProfiles : public velkoran::skin::MessageDialog {
    Q_OBJECT
public:
    explicit TdlgResetAllProfiles(QWidget* Parent = nullptr);
    uint32_t FResult = 0;
    void SetTexts(const QString& Title, const QString& Text, const QString& Text2);

protected:
    void showEvent(QShowEvent* Event) override;

private:
    TMessagePicture* FPicture;
};

// The labels are hidden except LabelProfileName; "OK" 1, "CANCEL" 2, close 2.
class TdlgResetThisProfiles : public velkoran::skin::MessageDialog {
    Q_OBJECT
public:
    explicit TdlgResetThisProfiles(QWidget* Parent = nullptr);
    void SetTexts(const QString& Title, const QString& Text, const QString& Text2,
                  const QString& ProfileName);
    velkoran::skin::Label* LabelProfileName() const { return FLabelProfileName; }

protected:
    void showEvent(QShowEvent* Event) override;

private:
    TMessagePicture* FPicture;
    velkoran::skin::Label* FLabelProfileName;
};

// The labels are hidden; "OK" 1, "CANCEL" 2, close 2.
class TDlgLeaveNoSavingForm : public velkoran::skin::MessageDialog {
    Q_OBJECT
public:
    explicit TDlgLeaveNoSavingForm(QWidget* Parent = nullptr);
    void SetTexts(const QString& Title, const QString& Text, const QString& Text2);

protected:
    void showEvent(QShowEvent* Event) override;

private:
    TMessagePicture* FPicture;
};

int ShowMessageDialog(
    const QString& ATitle, const QString& AText, const QString& AText2,
    velkoran::skin::MessageDialog::Icon AIcon = velkoran::skin::MessageDialog::Icon::Question);
int ShowResetAllDialog(const QString& ATitle, const QString& AText, const QString& AText2,
                       uint32_t& AResult);
int ShowResetThisProfileDialog(const QString& ATitle, const QString& AText, const QString& AText2,
                               const QString& AProfileName);
int ShowLeaveNoSavingDialog(const QString& ATitle, const QString& AText, const QString& AText2);
