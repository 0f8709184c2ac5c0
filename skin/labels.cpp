/*
 * Label keeps a kind and shows it to the stylesheet as the skinKind property through kindName().
 * Changing the kind repolishes the widget so that selectors on that property take effect at once.
 * CaptionLabel is a Label fixed to the Caption kind.
 */
#include "skin/labels.h"

#include "skin/style.h"

#include <QStyle>

namespace velkoran::skin {

Label::Label(QWidget* parent) : QLabel(parent) {
    ensureResources();
}

Label::Label(const QString& text, Kind kind, QWidget* parent) : QLabel(text, parent) {
    ensureResources();
    setKind(kind);
}

void Label::setKind(Kind kind) {
    kind_ = kind;
    // The stylesheet looks at skinKind: polish again to apply it.
    style()->unpolish(this);
    style()->polish(this);
    update();
}

QString Label::kindName() const {
    switch (kind_) {
    case Kind::Text:
        return QStringLiteral("text");
    case Kind::Caption:
        return QStringLiteral("caption");
    case Kind::Title:
        return QStringLiteral("title");
    case Kind::Value:
        return QStringLiteral("value");
    case Kind::Hint:
        return QStringLiteral("hint");
    }
    // Reached only for a value outside the enum, which is then styled like Text.
    return QStringLiteral("text");
}

CaptionLabel::CaptionLabel(QWidget* parent) : Label(parent) {
    // Label(parent) leaves the kind at Text, so this call switches it and repolishes into the
    // caption look.
    setKind(Kind::Caption);
}

CaptionLabel::CaptionLabel(const QString& text, QWidget* parent)
    : Label(text, Kind::Caption, parent) {}

} // namespace velkoran::skin
