// The base of the skinned message dialogs.
#pragma once

#include "skin/skin_window.h"

#include <QList>
#include <QString>

namespace velkoran::skin {

class Button;
class Label;
class Picture;
class PictureButton;

// A modal, borderless message dialog, 452 x 213 by default: a title strip
// with the title (LabelTitle) and a close picture button (BtnClose), an icon
// area (ImageIcon) beside the message text (LabelText) and its second line
// (LabelText1), and one to three buttons in a row at the bottom right.
//
// exec() returns the modal result: the result of the button pressed (1 is
// OK by our convention), or closeResult() for the close button and Escape
// (default 2, like CANCEL). Enter presses the default button (the first one
// added, unless setDefaultButton says otherwise).
//
// Windows that need more (a profile name, texts in the picture) derive from
// it and place their own controls.
class MessageDialog : public SkinDialog {
    Q_OBJECT
public:
    // The picture of the icon area.
    enum class Icon { None, Information, Question, Warning, Error };
    Q_ENUM(Icon)

    explicit MessageDialog(QWidget* parent = nullptr);
    // Shortcut: title, text and second text set, no buttons yet.
    MessageDialog(const QString& title, const QString& text, const QString& text2,
                  QWidget* parent = nullptr);

    void setTitle(const QString& title);
    QString title() const;
    void setText(const QString& text);
    QString text() const;
    void setText2(const QString& text);
    QString text2() const;

    void setIcon(Icon icon);
    Icon icon() const { return icon_; }

    // Adds a button (at most three; a fourth returns null) that ends the
    // dialog with `result`. The text goes through the caller's tr.
    Button* addButton(const QString& text, int result, const QString& objectName = {});
    // The usual pair: "OK" (result 1, BtnOK) and "CANCEL" (result 2,
    // BtnCancel).
    void addOkCancelButtons();
    QList<Button*> buttons() const { return buttons_; }
    void setDefaultButton(Button* button);

    // Shows or hides the three texts (dialogs whose message is part of their
    // picture keep the labels but hide them).
    void setTextsVisible(bool visible);

    Label* titleLabel() const { return title_; }
    Label* textLabel() const { return text_; }
    Label* text2Label() const { return text2_; }
    Picture* iconPicture() const { return iconPicture_; }
    PictureButton* closeButton() const { return close_; }

    // Creates, runs and frees a dialog with OK and CANCEL: the modal result.
    static int ask(QWidget* parent, const QString& title, const QString& text,
                   const QString& text2 = {}, Icon icon = Icon::Question);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutContents();

    Label* title_;
    Label* text_;
    Label* text2_;
    Picture* iconPicture_;
    PictureButton* close_;
    QList<Button*> buttons_;
    Icon icon_ = Icon::None;
};

} // namespace velkoran::skin
