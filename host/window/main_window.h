#pragma once

#include <QWidget>

namespace host {

// The one main window: titled with the product name, 1280 × 832 at first, never smaller than
// 1040 × 680. The client's root view is placed inside it.
class MainWindow : public QWidget {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);

    void setContent(QWidget* content);
    void bringToFront();
};

} // namespace host
