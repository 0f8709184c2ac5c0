// Pictures of the macro windows for the documentation: each key capture
// dialog and the macro editor with a recorded macro and a macro with errors.
#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

namespace velkoran::macro_ui {

QImage renderSingleKeyDialog();
QImage renderComboKeyDialog();
QImage renderFireKeyDialog();
QImage renderNewMacroDialog();
QImage renderMacroEditor();

// Renders all five into `folder` as PNG files (macro_single_key.png,
// macro_combo_key.png, macro_fire_key.png, macro_new_macro.png,
// macro_editor.png) and returns the paths written. Needs a QApplication.
QStringList writeMacroScreenshots(const QString& folder);

} // namespace velkoran::macro_ui
