// A picture of the button function menu with a submenu open, for the
// documentation and for looking at the menu without the main window.
#pragma once

#include <QImage>
#include <QString>

// Shows the button function menu beside a button of a small stand-in
// window, opens "Shortcuts" > "Basic Command" by moving the pointer over the
// rows, and returns window and open levels composed as on screen. Needs a
// running QApplication; the windows are gone again when it returns.
QImage RenderMenuPicture();

// RenderMenuPicture() saved as PNG at `path`; false when it cannot be written.
bool SaveMenuPicture(const QString& path);
