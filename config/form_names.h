// Names of the controls of our forms: the form name as objectName (tests and
// handlers find controls by it), the name screen readers give the control,
// and the Tag that shared handlers tell senders by.
#pragma once

#include <QLatin1String>
#include <QString>
#include <QWidget>

template <typename W>
W* named(W* widget, const char* formName, const QString& accessible, int tag = -1) {
    widget->setObjectName(QLatin1String(formName));
    if (!accessible.isEmpty())
        widget->setAccessibleName(accessible);
    if (tag >= 0)
        widget->setProperty("Tag", tag);
    return widget;
}
