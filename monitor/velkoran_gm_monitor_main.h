// TVelkoranGMMonitorMain: the tray monitor's main form. It stays hidden; the
// notification-area icon and its menu open the configuration program, show
// the about picture (this form) and end both programs. The form is
// registered in the session under its class name and caption, so the
// configuration program finds it and sends it message 8624 after an Apply.
#pragma once

#include "platform/session.h"
#include "skin/skin_window.h"

#include <QSystemTrayIcon>
#include <QWidget>

#include <memory>

class QAction;
class QMenu;

namespace velkoran::monitor {

// Root1: the surface that fills the form, over the about picture that the
// form tiles as its background. It paints the product texts and reports a
// click.
class TMonitorRoot : public QWidget {
    Q_OBJECT
public:
    explicit TMonitorRoot(QWidget* parent = nullptr);

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool pressed_ = false;
};

class TVelkoranGMMonitorMain : public velkoran::skin::SkinWindow {
    Q_OBJECT
public:
    // `session` must outlive the form.
    explicit TVelkoranGMMonitorMain(velkoran::platform::Session& session,
                                    QWidget* parent = nullptr);
    ~TVelkoranGMMonitorMain() override;

    TMonitorRoot* Root1 = nullptr;
    QSystemTrayIcon* TrayIcon = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QAction* OpenConfig1 = nullptr;
    QAction* About1 = nullptr;
    QAction* Exit1 = nullptr;

    // The form's entry in the session (class "TVelkoranGMMonitorMain",
    // caption "VELKORANGM_MONITOR").
    velkoran::platform::SessionWindow* sessionWindow() const { return window_.get(); }

    // Brings the configuration window forward, or starts the configuration
    // program from the program folder when none runs.
    void OpenConfigProgram();
    // Asks a running configuration window to close (message 7036).
    void CloseConfigProgram();

public slots:
    void OpenConfig1Click();
    void About1Click();
    void Exit1Click();
    void Root1Click();
    void TrayIconDblClick();

signals:
    // "Exit" was chosen and the form closed: the program ends.
    void exitRequested();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void FormCreate();
    void trayActivated(QSystemTrayIcon::ActivationReason reason);

    velkoran::platform::Session& session_;
    std::unique_ptr<velkoran::platform::SessionWindow> window_;
};

} // namespace velkoran::monitor
