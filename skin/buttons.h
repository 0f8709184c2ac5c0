// The kit's buttons: text buttons, picture buttons, state buttons that stay
// pressed, and radio buttons grouped by a group name.
//
// All of them take the keyboard focus (Tab), press on Space, Enter and
// Return, and show their text (or, for a picture only, their accessible
// name) to screen readers, which can also press them.
#pragma once

#include <QAbstractButton>
#include <QPushButton>
#include <QRadioButton>
#include <QString>

namespace velkoran::skin {

// A skinned text button ("OK", "APPLY", "CANCEL"). Enter and Return press it
// like Space does, also outside dialogs. Layouts give it a comfortable width
// (sizeHint), but it takes any width it is placed at that shows its text
// (minimumSizeHint); no minimum width is forced on it.
class Button : public QPushButton {
    Q_OBJECT
public:
    explicit Button(QWidget* parent = nullptr);
    explicit Button(const QString& text, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // An accent button is drawn in the red accent (the main action of a
    // window, e.g. APPLY).
    bool isAccent() const { return accent_; }
    void setAccent(bool accent);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool accent_ = false;
};

// A button drawn from a picture (a kit picture name or a resource path of
// an SVG or bitmap), with an optional text over it. Hover, pressed and
// disabled states are painted by the kit over the picture; separate
// pictures for them can be set. Without text, give it an accessible name.
class PictureButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit PictureButton(QWidget* parent = nullptr);
    explicit PictureButton(const QString& picture, QWidget* parent = nullptr);

    QString picture() const { return picture_; }
    void setPicture(const QString& picture);
    // Picture while pressed (or checked); empty: the normal picture, tinted.
    QString pressedPicture() const { return pressedPicture_; }
    void setPressedPicture(const QString& picture);
    // Picture under the pointer; empty: the normal picture, lightened.
    QString hoverPicture() const { return hoverPicture_; }
    void setHoverPicture(const QString& picture);

    // Size the picture is drawn at, centred (default: the whole button minus
    // a small margin).
    QSize pictureSize() const { return pictureSize_; }
    void setPictureSize(const QSize& size);

    // Draws a framed surface behind the picture and text (default true); off
    // for bare glyphs such as the close button.
    bool hasFrame() const { return frame_; }
    void setFrame(bool frame);

    // Where the text goes when a picture is set too.
    enum class TextPosition { Over, Right, Below };
    TextPosition textPosition() const { return textPosition_; }
    void setTextPosition(TextPosition position);

    bool isHovered() const { return hovered_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    // Whether the button is drawn in its pressed look (down or checked).
    virtual bool showsPressed() const;

private:
    QString picture_;
    QString pressedPicture_;
    QString hoverPicture_;
    QSize pictureSize_;
    bool frame_ = true;
    bool hovered_ = false;
    TextPosition textPosition_ = TextPosition::Over;
};

// A picture button that stays pressed: each click toggles it (toggled(bool)
// reports the new state; isChecked() is "pressed"). With a group name it is
// one of a toggle group within its window: pressing it releases the other
// buttons of the group, and a pressed button of a group stays pressed when
// clicked again. Screen readers see a toggle (check) button.
class StateButton : public PictureButton {
    Q_OBJECT
public:
    explicit StateButton(QWidget* parent = nullptr);
    explicit StateButton(const QString& picture, QWidget* parent = nullptr);
    ~StateButton() override;

    // "Pressed" in the words of our windows: the same as isChecked().
    bool isPressed() const { return isChecked(); }
    void setPressed(bool pressed) { setChecked(pressed); }

    QString groupName() const { return groupName_; }
    void setGroupName(const QString& name);

protected:
    void checkStateSet() override;
    void nextCheckState() override;

private:
    QString groupName_;
};

// A radio button of a named group: checking it unchecks the other radio
// buttons with the same group name in the same window, whatever their parent
// widgets. Those report toggled(false) first, the newly checked one
// toggled(true) last. A click never unchecks a checked radio button; only
// code can (setChecked(false)). Arrow keys move the check to the previous or
// next enabled radio button of the group (in creation order). Qt's
// exclusivity among sibling widgets never applies: it stays off, also when
// switched on through QAbstractButton.
class RadioButton : public QRadioButton {
    Q_OBJECT
public:
    explicit RadioButton(QWidget* parent = nullptr);
    explicit RadioButton(const QString& text, QWidget* parent = nullptr);
    ~RadioButton() override;

    // Keeps Qt's sibling exclusivity off whatever is asked: the group name
    // decides which radio buttons exclude each other.
    void setAutoExclusive(bool);

    QString groupName() const { return groupName_; }
    void setGroupName(const QString& name);

    // The radio buttons of `name` in the window of `anyMember`, in creation
    // order (also the order the arrow keys follow).
    static QList<RadioButton*> group(const QWidget* anyMember, const QString& name);
    // The checked radio button of that group, or null.
    static RadioButton* checkedIn(const QWidget* anyMember, const QString& name);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void checkStateSet() override;
    void nextCheckState() override;
    bool hitButton(const QPoint& pos) const override;

private:
    QString groupName_;
};

} // namespace velkoran::skin
