#pragma once

#include "core/modules/registry.h"

#include <QFrame>
#include <QPointer>
#include <QWidget>
#include <map>

class QFrame;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedLayout;
class QVBoxLayout;

namespace vdr {

namespace ui {
class Button;
}

// A rounded amber chip with a crossed-out wireless sign: the device itself has no network.
class OfflineChip : public QFrame {
    Q_OBJECT
public:
    OfflineChip(const QString& text, QWidget* parent = nullptr);
};

// The frame of every screen. Paths under /pos get the full-screen point-of-sale layout (a slim
// header, no sidebar); every other path the standard layout (sidebar with the modules the session
// may see, header with the server and network state and the user). The shell follows the session,
// the current path and the device's network state and holds nothing of its own.
class AppShell : public QWidget {
    Q_OBJECT
public:
    explicit AppShell(ModuleRegistry& registry = moduleRegistry(), QWidget* parent = nullptr);
    ~AppShell() override;

    bool isPosLayout() const;
    QString currentModuleId() const { return m_currentId; }
    QWidget* currentScreen() const { return m_screen; }
    std::vector<QString> sidebarModuleIds() const;
    QStringList groupCaptions() const;

private:
    QWidget* buildStandard();
    QWidget* buildSidebar(QWidget* page);
    QWidget* buildHeader(QWidget* main);
    QWidget* buildContentArea(QWidget* main);
    QWidget* buildPos();
    void refreshSession();
    void rebuildNavigation();
    void showHold(const QString& reason);
    void route();
    void refreshNetwork();
    void signOut();

    ModuleRegistry& m_registry;
    std::vector<AppModule> m_visible;
    QString m_currentId;
    QPointer<QWidget> m_screen;

    QStackedLayout* m_layouts = nullptr;
    QWidget* m_standard = nullptr;
    QWidget* m_pos = nullptr;
    QVBoxLayout* m_nav = nullptr;
    QWidget* m_navHost = nullptr;
    std::map<QString, QPushButton*> m_links;
    QList<QLabel*> m_captions;
    QVBoxLayout* m_standardContent = nullptr;
    QScrollArea* m_standardScroll = nullptr;
    QVBoxLayout* m_posContent = nullptr;
    ui::Button* m_logout = nullptr;
    QLabel* m_holdNote = nullptr;
    OfflineChip* m_standardChip = nullptr;
    OfflineChip* m_posChip = nullptr;
    QLabel* m_userName = nullptr;
    QLabel* m_posUserName = nullptr;
    QLabel* m_avatar = nullptr;
    bool m_routing = false;
};

} // namespace vdr
