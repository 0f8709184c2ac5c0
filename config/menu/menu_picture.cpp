/*
 * Renders the button function menu into one image as it appears on screen. RenderMenuPicture shows
 * a small frameless host with one button, then styles and fills a TuiMenuEx and opens it to the
 * right of the button. Mouse moves sent over row 14 ("Shortcuts") and then row 0 of its submenu
 * ("Basic Command") open two more levels. Events are processed after each step so the shows and
 * hovers take effect before the next one. The host and every open level are grabbed and painted
 * into an image covering the union of their frames, and the menu is closed before returning.
 */
#include "config/menu/menu_picture.h"

#include "config/menu/button_function_menu.h"
#include "config/menu/ui_menu_box.h"
#include "config/menu/ui_menu_ex.h"

#include "skin/buttons.h"
#include "skin/style.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QWidget>

namespace {

// Moves the pointer over `row` of an open level, as a user would.
void hoverRow(TuiMenuItemsEx& level, int row) {
    TuiMenuBox* box = level.Box();
    if (!box)
        return;
    // visualRect is in viewport coordinates, so the row centre is the local position and its
    // global one is mapped from the viewport.
    const QRect rect = box->visualRect(box->model()->index(row, 0));
    const QPoint local = rect.center();
    QMouseEvent move(QEvent::MouseMove, local, box->viewport()->mapToGlobal(local), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(box->viewport(), &move);
}

void settle() {
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

} // namespace

QImage RenderMenuPicture() {
    QWidget host;
    host.setWindowFlags(Qt::FramelessWindowHint);
    host.setObjectName(QStringLiteral("MenuPictureHost"));
    host.setStyleSheet(QStringLiteral("#MenuPictureHost { background: %1; }")
                           .arg(velkoran::skin::colors::window.name()));
    auto* layout = new QVBoxLayout(&host);
    layout->setContentsMargins(12, 24, 12, 24);
    auto* button = new velkoran::skin::Button(QObject::tr("Middle Click"), &host);
    button->setFixedSize(120, 28);
    layout->addWidget(button);
    layout->addStretch();
    // Far enough left that all three levels fit on an 800 pixel wide screen.
    host.setGeometry(0, 140, 144, 330);
    host.show();
    settle();

    TuiMenuEx menu;
    ApplyButtonFunctionMenuParams(menu);
    FillButtonFunctionMenu(menu);
    menu.ShowMainMenu(button, TuiMenuEx::Placement::Right);
    settle();
    hoverRow(menu.Items(), 14);
    hoverRow(menu.Items().Items(14).SubItems(), 0);
    settle();

    // The image spans all frames together; subtracting area.topLeft() below puts each grab at its
    // on-screen offset.
    QRect area = host.frameGeometry();
    for (auto* level : menu.OpenLevels())
        area |= level->Popup()->frameGeometry();
    QImage image(area.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(velkoran::skin::colors::window);
    QPainter painter(&image);
    painter.drawPixmap(host.pos() - area.topLeft(), host.grab());
    for (auto* level : menu.OpenLevels()) {
        TuiMenuPopup* popup = level->Popup();
        painter.drawPixmap(popup->pos() - area.topLeft(), popup->grab());
    }
    painter.end();
    menu.CloseMenu();
    return image;
}

bool SaveMenuPicture(const QString& path) {
    const QImage image = RenderMenuPicture();
    return !image.isNull() && image.save(path, "PNG");
}
