/*
 * Runs the tray monitor: a hidden about form plus a notification-area icon whose menu and
 * double-click bring forward or start the configuration program, show the about picture, or end
 * both programs. The constructor builds the root surface, the menu and the tray icon, then
 * FormCreate registers the form in the session so the configuration program can find it, and
 * installs a handler that answers every message with 0. A click on the root surface or the Escape
 * key hides the form again. Exit asks the configuration window to close before the form emits
 * exitRequested.
 */
#include "monitor/velkoran_gm_monitor_main.h"

#include "monitor/monitor_constants.h"
#include "monitor/monitor_pictures.h"
#include "skin/style.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include <cstdio>

namespace velkoran::monitor {

namespace {

// The configuration program holds this mutex from its first moment, before
// its window exists.
constexpr char16_t kConfigMutexName[] = u"TVelkoranGMConfigMain";

} // namespace

TMonitorRoot::TMonitorRoot(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Root1"));
    // The pointing-hand cursor matches the behaviour that a click anywhere on the surface hides
    // the about picture.
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(tr("About Velkoran Nexil"));
}

// Each text is drawn in a fixed rectangle in form pixels, starting at x 32 and 260 px wide, so the
// layout fits the form's fixed client size rather than following resizes.
void TMonitorRoot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QFont title = font();
    title.setPixelSize(30);
    title.setBold(true);
    painter.setFont(title);
    painter.setPen(skin::colors::text);
    painter.drawText(QRect(32, 64, 260, 48), Qt::AlignLeft | Qt::AlignBottom, tr("Velkoran Nexil"));

    QFont body = font();
    body.setPixelSize(15);
    painter.setFont(body);
    painter.drawText(QRect(32, 134, 260, 22), Qt::AlignLeft | Qt::AlignVCenter, tr("Gaming Mouse"));
    // The muted pen stays in effect for the version line and the "Click to close" hint below it.
    painter.setPen(skin::colors::mutedText);
    painter.drawText(QRect(32, 158, 260, 22), Qt::AlignLeft | Qt::AlignVCenter, tr("Version 1.20"));

    QFont small = font();
    small.setPixelSize(12);
    painter.setFont(small);
    painter.drawText(QRect(32, 236, 260, 20), Qt::AlignLeft | Qt::AlignVCenter,
                     tr("Click to close"));
}

void TMonitorRoot::mousePressEvent(QMouseEvent* event) {
    // A press of any other button clears the flag, so a right press followed by a left release
    // never counts as a click.
    pressed_ = event->button() == Qt::LeftButton;
    event->accept();
}

void TMonitorRoot::mouseReleaseEvent(QMouseEvent* event) {
    // A click needs a left press, then a left release whose point is still inside the surface;
    // pressing, dragging out and releasing cancels it.
    const bool click = pressed_ && event->button() == Qt::LeftButton &&
                       rect().contains(event->position().toPoint());
    // The flag is cleared on every release, so a later release without a fresh press is never a
    // click.
    pressed_ = false;
    event->accept();
    if (click)
        emit clicked();
}

TVelkoranGMMonitorMain::TVelkoranGMMonitorMain(platform::Session& session, QWidget* parent)
    : skin::SkinWindow(parent), session_(session) {
    setObjectName(QStringLiteral("TVelkoranGMMonitorMain"));
    setWindowTitle(QString::fromUtf16(kMonitorWindowCaption));
    // Runs before kAboutPicture is handed to setBackgroundTile below.
    ensureMonitorResources();
    setBackgroundTile(kAboutPicture, QSize(kFormWidth, kFormHeight));
    setClientSize(QSize(kFormWidth, kFormHeight));

    // The root covers the whole client area, so every click on the form lands on it and reaches
    // Root1Click.
    Root1 = new TMonitorRoot(this);
    Root1->setGeometry(0, 0, kFormWidth, kFormHeight);
    connect(Root1, &TMonitorRoot::clicked, this, &TVelkoranGMMonitorMain::Root1Click);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    OpenConfig1 = PopupMenu1->addAction(tr("Open Config"));
    OpenConfig1->setObjectName(QStringLiteral("OpenConfig1"));
    About1 = PopupMenu1->addAction(tr("About"));
    About1->setObjectName(QStringLiteral("About1"));
    Exit1 = PopupMenu1->addAction(tr("Exit"));
    Exit1->setObjectName(QStringLiteral("Exit1"));
    connect(OpenConfig1, &QAction::triggered, this, &TVelkoranGMMonitorMain::OpenConfig1Click);
    connect(About1, &QAction::triggered, this, &TVelkoranGMMonitorMain::About1Click);
    connect(Exit1, &QAction::triggered, this, &TVelkoranGMMonitorMain::Exit1Click);

    TrayIcon = new QSystemTrayIcon(nexilIcon(), this);
    TrayIcon->setObjectName(QStringLiteral("TrayIcon"));
    TrayIcon->setContextMenu(PopupMenu1);
    connect(TrayIcon, &QSystemTrayIcon::activated, this, &TVelkoranGMMonitorMain::trayActivated);

    // FormCreate runs before the icon is shown, so the tooltip and the session registration exist
    // before the user can act on the icon.
    FormCreate();
    TrayIcon->show();
}

TVelkoranGMMonitorMain::~TVelkoranGMMonitorMain() = default;

void TVelkoranGMMonitorMain::FormCreate() {
    TrayIcon->setToolTip(tr("Velkoran Nexil V1.20"));
    QGuiApplication::setApplicationDisplayName(tr("Velkoran Nexil Gaming Mouse"));

    window_ = session_.registerWindow(kMonitorWindowClass, kMonitorWindowCaption);
    // A failed registration is only logged: the tray icon and menu keep working, but the
    // configuration program cannot find this form.
    if (!window_->isRegistered())
        std::fprintf(stderr,
                     "VelkoranGMMonitor: the window cannot be reached by the configuration "
                     "program: %s\n",
                     window_->registrationError().message().c_str());
    // Message 8624 (settings applied) and any other message get default
    // processing: answered with 0, nothing changes here.
    window_->setMessageHandler([](const platform::WindowMessage&) -> int64_t { return 0; });
    // Bringing a hidden window to the front does not show it: the
    // configuration window does this each time it is shown, and the about
    // picture must not pop up then. A visible one is raised.
    connect(window_.get(), &platform::SessionWindow::activationRequested, this, [this] {
        if (isVisible()) {
            raise();
            activateWindow();
        }
    });
}

void TVelkoranGMMonitorMain::trayActivated(QSystemTrayIcon::ActivationReason reason) {
    // Only a double-click is handled here; the context menu set on the icon covers the other
    // interaction.
    if (reason == QSystemTrayIcon::DoubleClick)
        TrayIconDblClick();
}

// Three cases, in order: an existing window with the configuration caption is brought forward; a
// held mutex means the program is still starting, so nothing is done; otherwise the program is
// started from the program folder.
void TVelkoranGMMonitorMain::OpenConfigProgram() {
    const auto window = session_.findWindow({}, kConfigWindowCaption);
    if (window != platform::kNoWindow) {
        session_.bringToFront(window);
        return;
    }
    // The program holds its mutex before its window exists: while it starts
    // up, a second copy would only end again at once.
    if (platform::NamedMutex::exists(session_.stateRoot(), kConfigMutexName))
        return;
    // A program that cannot be started is not reported to the user.
    if (const auto error = session_.startProgram(kConfigProgramFile, {}, session_.programFolder()))
        std::fprintf(stderr, "VelkoranGMMonitor: the configuration program was not started: %s\n",
                     error.message().c_str());
}

void TVelkoranGMMonitorMain::CloseConfigProgram() {
    const auto window = session_.findWindow({}, kConfigWindowCaption);
    // The close request is posted, so this returns without waiting; when no window has the
    // caption, nothing is sent.
    if (window != platform::kNoWindow)
        session_.postMessage(window, platform::kMessageCloseConfig);
}

void TVelkoranGMMonitorMain::OpenConfig1Click() {
    OpenConfigProgram();
}

void TVelkoranGMMonitorMain::TrayIconDblClick() {
    OpenConfigProgram();
}

void TVelkoranGMMonitorMain::About1Click() {
    // Centring before show() means the picture appears in place at its first paint.
    centreOnScreen();
    show();
    raise();
    activateWindow();
}

void TVelkoranGMMonitorMain::Root1Click() {
    hide();
}

void TVelkoranGMMonitorMain::Exit1Click() {
    // The configuration window is asked to close first, and the tray icon is hidden before the
    // form closes; exitRequested comes last, so the owner ends the program only after these steps.
    CloseConfigProgram();
    TrayIcon->hide();
    close();
    emit exitRequested();
}

void TVelkoranGMMonitorMain::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        // Escape hides rather than closes, so the form stays alive for the tray menu; other keys
        // go to the base handler.
        hide();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace velkoran::monitor
