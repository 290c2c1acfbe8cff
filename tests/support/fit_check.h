#pragma once

#include <QLabel>
#include <QStringList>
#include <QWidget>

namespace vdr::test {

// Texts under `root` that a person cannot read whole inside `viewport` (an ancestor that clips,
// such as a scroll area's viewport): squeezed below their own width, or reaching past its sides.
inline QStringList cutTexts(QWidget* root, QWidget* viewport) {
    QStringList out;
    for (QLabel* label : root->findChildren<QLabel*>()) {
        if (!label->isVisibleTo(root) || label->text().isEmpty())
            continue;
        const QRect r(label->mapTo(viewport, QPoint(0, 0)), label->size());
        const bool squeezed = !label->wordWrap() && label->width() < label->minimumSizeHint().width();
        const bool outside = r.left() < 0 || r.right() >= viewport->width();
        if (squeezed || outside)
            out << label->objectName() + QStringLiteral(": ") + label->text();
    }
    return out;
}

} // namespace vdr::test
