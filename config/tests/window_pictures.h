// Pictures of the window and its dialogs for the docs: rendered, checked for
// controls that overlap or cut their texts, and saved as PNG into
// VELKORAN_SCREENSHOT_DIR when it is set (scripts/screenshots).
#pragma once

#include "skin/buttons.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QWidget>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace window_pictures {

namespace skin = velkoran::skin;

// Texts that do not fit their control and controls that overlap a sibling:
// one line for each, empty when everything fits.
inline std::vector<std::string> layoutFaults(const QWidget* top) {
    std::vector<std::string> faults;
    const auto describe = [](const QWidget* w) {
        const QString name = w->objectName().isEmpty()
                                 ? QString::fromLatin1(w->metaObject()->className())
                                 : w->objectName();
        if (auto* label = qobject_cast<const QLabel*>(w); label && w->objectName().isEmpty())
            return name.toStdString() + " \"" + label->text().toStdString() + "\"";
        return name.toStdString();
    };
    QList<const QWidget*> controls;
    for (const QWidget* w : top->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(top) || w->isWindow())
            continue;
        if (auto* button = qobject_cast<const skin::Button*>(w)) {
            if (button->width() < button->minimumSizeHint().width())
                faults.push_back(describe(w) + " cuts its caption \"" +
                                 button->text().toStdString() + "\"");
        } else if (auto* radio = qobject_cast<const skin::RadioButton*>(w)) {
            if (radio->width() < radio->sizeHint().width())
                faults.push_back(describe(w) + " cuts its text \"" + radio->text().toStdString() +
                                 "\"");
        } else if (auto* label = qobject_cast<const QLabel*>(w)) {
            if (!label->wordWrap() && !label->text().isEmpty() && label->pixmap().isNull() &&
                label->fontMetrics().horizontalAdvance(label->text()) >
                    label->contentsRect().width())
                faults.push_back(describe(w) + " cuts its text \"" + label->text().toStdString() +
                                 "\"");
        } else if (!qobject_cast<const QAbstractButton*>(w) &&
                   !qobject_cast<const QAbstractSlider*>(w) &&
                   !qobject_cast<const QAbstractSpinBox*>(w)) {
            continue;
        }
        controls.append(w);
    }
    for (qsizetype i = 0; i < controls.size(); ++i) {
        for (qsizetype j = i + 1; j < controls.size(); ++j) {
            const QWidget* a = controls[i];
            const QWidget* b = controls[j];
            if (a->parentWidget() != b->parentWidget())
                continue;
            if (a->geometry().intersects(b->geometry()))
                faults.push_back(describe(a) + " overlaps " + describe(b));
        }
    }
    return faults;
}

inline QString pictureFolder() {
    return qEnvironmentVariable("VELKORAN_SCREENSHOT_DIR");
}

// Renders `widget`, checks its layout, and saves the picture as `name`.png
// when a picture folder is set (and a name given).
inline void takePicture(QWidget* widget, const QString& name) {
    ASSERT_NE(widget, nullptr) << name.toStdString();
    const QPixmap picture = widget->grab();
    EXPECT_FALSE(picture.isNull()) << name.toStdString();
    for (const std::string& fault : layoutFaults(widget))
        ADD_FAILURE() << name.toStdString() << ": " << fault;
    if (const QString folder = pictureFolder(); !folder.isEmpty() && !name.isEmpty()) {
        EXPECT_TRUE(picture.save(folder + u'/' + name + QStringLiteral(".png")))
            << name.toStdString();
    }
}

// The window with popups open over it (menus, lists, hints), each drawn
// where it shows on the screen, saved as `name`.png.
inline void takeCompositePicture(QWidget* window, const std::vector<QWidget*>& popups,
                                 const QString& name) {
    QPixmap picture = window->grab();
    for (const std::string& fault : layoutFaults(window))
        ADD_FAILURE() << name.toStdString() << ": " << fault;
    // Room for popups that reach beyond the window.
    QRect area(QPoint(0, 0), picture.size() / picture.devicePixelRatio());
    for (QWidget* p : popups)
        area = area.united(QRect(window->mapFromGlobal(p->mapToGlobal(QPoint(0, 0))), p->size()));
    QPixmap canvas(area.size() * picture.devicePixelRatio());
    canvas.setDevicePixelRatio(picture.devicePixelRatio());
    canvas.fill(QColor(0x30, 0x30, 0x34)); // the desktop around the window
    QPainter painter(&canvas);
    painter.drawPixmap(-area.topLeft(), picture);
    for (QWidget* p : popups)
        painter.drawPixmap(window->mapFromGlobal(p->mapToGlobal(QPoint(0, 0))) - area.topLeft(),
                           p->grab());
    painter.end();
    if (const QString folder = pictureFolder(); !folder.isEmpty()) {
        EXPECT_TRUE(canvas.save(folder + u'/' + name + QStringLiteral(".png")))
            << name.toStdString();
    }
}

} // namespace window_pictures
