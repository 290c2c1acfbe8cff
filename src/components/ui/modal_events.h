#pragma once

#include <QObject>

class QWidget;

namespace vdr::ui {

// Every dialog's closing, for screens that put the keyboard back where their next key press is
// expected (the sale screen's search field), whichever of their dialogs it was.
class ModalEvents : public QObject {
    Q_OBJECT
public:
    static ModalEvents& instance();

Q_SIGNALS:
    void closed(QWidget* window);
};

} // namespace vdr::ui
