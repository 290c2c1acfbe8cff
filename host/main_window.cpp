/*
 * A plain frame around one content widget, which fills it edge to edge and can be swapped at run
 * time.
 */
#include "host/main_window.h"

#include "host/app_identity.h"

#include <QVBoxLayout>

namespace host {

MainWindow::MainWindow(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("main"));
    setWindowTitle(QString::fromUtf8(kDisplayName));
    setMinimumSize(kMinimumWindowSize);
    resize(kInitialWindowSize);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

void MainWindow::setContent(QWidget* content) {
    while (QLayoutItem* item = layout()->takeAt(0)) {
        // Deleted at once, so setContent must not be called from the old content's own handlers.
        delete item->widget();
        delete item;
    }
    layout()->addWidget(content);
}

void MainWindow::bringToFront() {
    // show() alone would leave a minimised window minimised.
    if (isMinimized())
        showNormal();
    show();
    raise();
    activateWindow();
}

} // namespace host
