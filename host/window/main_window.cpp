#include "host/window/main_window.h"

#include "host/app_identity.h"

#include <QAccessibleWidget>
#include <QCloseEvent>
#include <QVBoxLayout>

namespace host {

namespace {

// The program's window is a plain widget; to the accessibility layer it must still be the
// application's window (a frame), as automation and screen readers look for one.
QAccessibleInterface* windowAccessible(const QString& className, QObject* object) {
    if (className == QLatin1String("host::MainWindow") && object && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
    return nullptr;
}

} // namespace

MainWindow::MainWindow(QWidget* parent) : QWidget(parent) {
    static const bool factoryInstalled = (QAccessible::installFactory(windowAccessible), true);
    (void)factoryInstalled;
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
        delete item->widget();
        delete item;
    }
    layout()->addWidget(content);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (m_closeGuard && !m_closeGuard()) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void MainWindow::bringToFront() {
    if (isMinimized())
        showNormal();
    show();
    raise();
    activateWindow();
}

} // namespace host
