/*
 * Renders each macro window to a QImage for documentation. The capture dialogs get InertLoader,
 * whose hook functions only report success, so the windows open without capturing anything. The
 * editor picture fills TFrmMacro's own model with three macros, two of them given actions, and
 * checks those two for errors before listing. writeMacroScreenshots applies the application style,
 * renders all five, and saves each as a PNG.
 */
#include "macro/ui/screenshots.h"

#include "macro/macro_model.h"
#include "macro/ui/frm_combo.h"
#include "macro/ui/frm_creat.h"
#include "macro/ui/frm_fire.h"
#include "macro/ui/frm_macro.h"
#include "macro/ui/frm_single_key.h"
#include "skin/number_box.h"
#include "skin/style.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QLineEdit>

#include <memory>

namespace velkoran::macro_ui {

namespace {

// A hook library that is there and captures nothing: the pictures need the
// windows, not the keyboard.
int32_t inertEnable(TKeyboardHookProc, void*, int32_t) {
    return 1;
}
int32_t inertEnableMouse(TMouseHookProc, void*, int32_t) {
    return 1;
}
int32_t inertDisable() {
    return 1;
}

class InertLoader : public velkoran::macro::HookLibraryLoader {
public:
    // Returns itself as a non-null handle; release has nothing to free.
    void* load(const std::string&) override { return this; }
    // Any name other than the two enable functions resolves to inertDisable.
    void* resolve(void*, const char* name) override {
        const std::string n(name);
        if (n == "EnableKeyboardHook")
            return reinterpret_cast<void*>(&inertEnable);
        if (n == "EnableMouseHook")
            return reinterpret_cast<void*>(&inertEnableMouse);
        return reinterpret_cast<void*>(&inertDisable);
    }
    void release(void*) override {}
};

QImage grabShown(QWidget& widget) {
    // The pointer stays off the window, so no row is drawn hovered.
    const QPoint pointer = QCursor::pos();
    // The pointer's position is saved first and restored after grabbing.
    QCursor::setPos(-1000, -1000);
    widget.show();
    // Lets the show and layout be painted before the widget is grabbed.
    QCoreApplication::processEvents();
    QImage picture = widget.grab().toImage();
    QCursor::setPos(pointer);
    return picture;
}

TMACROKEY key(uint8_t vk, bool down, uint8_t extended = 0) {
    TMACROKEY k{};
    k.nKeyType = MacroKeyKeyboard;
    k.nKeyState = down ? 1 : 0;
    k.VALUE1 = vk;
    k.VALUE2 = extended;
    return k;
}

// Uses the same byte layout as recorded delays: low byte in VALUE1, high byte in VALUE2.
TMACROKEY delay(uint16_t ms) {
    TMACROKEY k{};
    k.nKeyType = MacroKeyDelay;
    k.VALUE1 = static_cast<uint8_t>(ms & 0xff);
    k.VALUE2 = static_cast<uint8_t>(ms >> 8);
    return k;
}

} // namespace

QImage renderSingleKeyDialog() {
    InertLoader loader;
    TFrmSingleKey dialog(loader);
    dialog.SetSingleKey(TSINGLEKEYINFO{160, 0});
    return grabShown(dialog);
}

QImage renderComboKeyDialog() {
    InertLoader loader;
    TFrmCombo dialog(loader);
    dialog.SetComboKey(TCOMBOKEYINFO{'C', 0, 0, 0, 2});
    return grabShown(dialog);
}

QImage renderFireKeyDialog() {
    TFrmFire dialog;
    return grabShown(dialog);
}

QImage renderNewMacroDialog() {
    // An empty folder and an empty list; only the name box is filled in for the picture.
    TFrmCreat dialog(u"", {});
    dialog.TextboxMacroName->setText(QStringLiteral("Reload"));
    return grabShown(dialog);
}

QImage renderMacroEditor() {
    InertLoader loader;
    auto target = std::make_unique<TMACROKEYINFOLIST>();
    TFrmMacro form(loader, *target);
    TuiMacroClass& model = form.FMacroClass;
    model.CreateNewMacro(u"Grenade");
    model.CreateNewMacro(u"Reload");
    model.CreateNewMacro(u"Sprint jump");
    model.SetMacroListIndex(2);
    // Shift held across a pause while Space is tapped; Shift is never let go.
    TMACROKEYINFO broken = model.CurrentMacroAction()->GetMacroKeyInfo();
    // The count is reset before appending, which discards whatever actions the new macro started
    // with.
    broken.MacroListCount = 0;
    const TMACROKEY brokenActions[] = {key(160, true), delay(120), key(' ', true), delay(85),
                                       key(' ', false)};
    for (const TMACROKEY& a : brokenActions)
        broken.MacroList[broken.MacroListCount++] = a;
    broken.nAutoAddDelay = 1;
    model.CurrentMacroAction()->SetMacroKeyInfo(broken);
    // The check runs after the actions are stored, so the macro list shows the error icon for this
    // macro.
    model.CurrentMacroAction()->CheckErrors();
    model.SetMacroListIndex(1);
    TMACROKEYINFO reload = model.CurrentMacroAction()->GetMacroKeyInfo();
    reload.MacroListCount = 0;
    const TMACROKEY actions[] = {key('R', true),   delay(62),   key('R', false),  delay(240),
                                 key('1', true),   delay(48),   key('1', false),  delay(15),
                                 key(38, true, 1), delay(1200), key(38, false, 1)};
    for (const TMACROKEY& a : actions)
        reload.MacroList[reload.MacroListCount++] = a;
    reload.nAutoAddDelay = 1;
    reload.nLoopCount = 3;
    model.CurrentMacroAction()->SetMacroKeyInfo(reload);
    model.CurrentMacroAction()->CheckErrors();
    // Called once both macros are set up, so the lists show the final state.
    form.ShowMacroList();
    return grabShown(form);
}

QStringList writeMacroScreenshots(const QString& folder) {
    QDir().mkpath(folder);
    // The style is applied only under a QApplication, not a bare QCoreApplication.
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        velkoran::skin::applyStyle(*app);
    const std::pair<const char*, QImage (*)()> pictures[] = {
        {"macro_single_key.png", &renderSingleKeyDialog},
        {"macro_combo_key.png", &renderComboKeyDialog},
        {"macro_fire_key.png", &renderFireKeyDialog},
        {"macro_new_macro.png", &renderNewMacroDialog},
        {"macro_editor.png", &renderMacroEditor},
    };
    QStringList written;
    for (const auto& [name, render] : pictures) {
        const QString path = QDir(folder).filePath(QString::fromLatin1(name));
        // Only files that saved are returned, so a failed save shows up as a shorter list.
        if (render().save(path))
            written << path;
    }
    return written;
}

} // namespace velkoran::macro_ui
