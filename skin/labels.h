// Skinned labels.
#pragma once

#include <QLabel>

namespace velkoran::skin {

// A label of the kit. Its kind chooses the look from the stylesheet:
// Text (normal text), Caption (a heading over a group of controls), Title
// (a window or dialog title), Value (a number shown in the accent colour),
// Hint (small secondary text). Screen readers read its text.
class Label : public QLabel {
    Q_OBJECT
    Q_PROPERTY(QString skinKind READ kindName)
public:
    enum class Kind { Text, Caption, Title, Value, Hint };
    Q_ENUM(Kind)

    explicit Label(QWidget* parent = nullptr);
    explicit Label(const QString& text, Kind kind = Kind::Text, QWidget* parent = nullptr);

    Kind kind() const { return kind_; }
    void setKind(Kind kind);
    // The kind as the stylesheet names it: "text", "caption", "title",
    // "value", "hint".
    QString kindName() const;

private:
    Kind kind_ = Kind::Text;
};

// A heading label over a group of controls ("Polling Rate", "Sensitivity").
class CaptionLabel : public Label {
    Q_OBJECT
public:
    explicit CaptionLabel(QWidget* parent = nullptr);
    explicit CaptionLabel(const QString& text, QWidget* parent = nullptr);
};

} // namespace velkoran::skin
