#pragma once

#include <QWidget>
#include <functional>

namespace host {

// The one main window: titled with the product name, 1280 × 832 at first, never smaller than
// 1040 × 680. The client's root view is placed inside it.
class MainWindow : public QWidget {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);

    void setContent(QWidget* content);
    void bringToFront();
    // Asked before the window closes (the client says whether something is at stake); a false
    // answer keeps the program running.
    void setCloseGuard(std::function<bool()> guard) { m_closeGuard = std::move(guard); }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    std::function<bool()> m_closeGuard;
};

} // namespace host
