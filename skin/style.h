// The look of the kit: one stylesheet and our own vector pictures, kept in
// the kit's resource file and installed on the application by applyStyle.
#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

class QApplication;
class QPainter;
class QRectF;

namespace velkoran::skin {

// The colours of the look: a calm dark surface with one red accent. The
// stylesheet uses the same values; painted controls take them from here.
namespace colors {
inline const QColor window{0x17, 0x18, 0x1b};       // window background
inline const QColor surface{0x22, 0x24, 0x28};      // raised parts: buttons, boxes, grooves
inline const QColor surfaceHover{0x2c, 0x2f, 0x34}; // a raised part under the pointer
inline const QColor border{0x3a, 0x3d, 0x43};       // outlines
inline const QColor text{0xe6, 0xe7, 0xea};         // normal text
inline const QColor mutedText{0x8e, 0x92, 0x9a};    // secondary and disabled text
inline const QColor accent{0xd2, 0x2b, 0x2b};       // the one accent: checked, pressed, values
inline const QColor accentBright{0xf0, 0x4a, 0x44}; // accent under the pointer, glow
inline const QColor focus{0xf0, 0x4a, 0x44};        // keyboard focus outline
} // namespace colors

// Installs the kit's stylesheet, palette and font on the application. Call
// once after the QApplication exists and before windows are shown. The
// controls paint themselves correctly without it; it sets the standard
// widgets (text boxes, scroll bars, tool tips) into the same look.
void applyStyle(QApplication& app);

// The stylesheet text the kit installs (for tests and for windows that
// need to extend it).
QString styleSheet();

// Resource path of one of the kit's pictures by its base name, e.g.
// picturePath("close") == ":/velkoran/skin/pictures/close.svg". The name of a
// picture that is not in the kit gives an empty string.
QString picturePath(const QString& name);

// A picture of the kit as an icon; it renders sharp at every size and device
// pixel ratio. Unknown names give a null icon.
QIcon picture(const QString& name);

// Renders a picture (a kit name, or a resource or file path of an SVG or
// bitmap) into `target` of `painter`, keeping it sharp at the painter's
// device pixel ratio. Returns false when the picture cannot be loaded.
bool paintPicture(QPainter& painter, const QRectF& target, const QString& nameOrPath);

// Renders a picture to a pixmap of `logicalSize` for the device pixel ratio
// `dpr` (the pixmap carries that ratio). Null when the picture is missing.
QPixmap renderPicture(const QString& nameOrPath, const QSize& logicalSize, qreal dpr = 1.0);

// Makes sure the kit's resources are registered (the kit is a static
// library). The controls call it themselves; windows that read kit pictures
// through their resource paths before creating any control call it first.
void ensureResources();

} // namespace velkoran::skin
