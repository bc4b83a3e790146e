/*
 * Gives controls their object names and accessible names, and works out the plain caption that
 * decides whether a control needs a spoken name of its own.
 */
#include "platform/widgets/controlnames.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QWidget>

namespace platform {

// Other kinds of widget, and null, give an empty caption.
QString captionOf(const QWidget* control) {
    QString text;
    if (const auto* b = qobject_cast<const QAbstractButton*>(control)) text = b->text();
    else if (const auto* l = qobject_cast<const QLabel*>(control)) text = l->text();
    else if (const auto* g = qobject_cast<const QGroupBox*>(control)) text = g->title();
    // "&&" stands for one "&"; a single "&" marks the shortcut key.
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Skips the "&" and keeps what follows: "Save && Quit" becomes "Save & Quit". An "&" at
        // the very end stays.
        if (text[i] == QLatin1Char('&') && i + 1 < text.size()) ++i;
        out += text[i];
    }
    return out.trimmed();
}

void nameControls(std::initializer_list<ControlName> controls) {
    for (const ControlName& c : controls) {
        // A null entry is passed over and the rest are still named.
        if (!c.control) continue;
        c.control->setObjectName(QString::fromLatin1(c.objectName));
        if (!c.accessibleName.isEmpty()) c.control->setAccessibleName(c.accessibleName);
        else if (captionOf(c.control).isEmpty()) c.control->setAccessibleName(QString::fromLatin1(c.objectName));
    }
}

}  // namespace platform
