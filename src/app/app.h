#pragma once

#include "core/modules/registry.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QStackedLayout;

namespace vdr {

class AppShell;
class LoginScreen;

// The root view: a spinner while the session is being restored, the login screen while nobody is
// signed in, the shell once somebody is. Its first display restores the session.
class App : public QWidget {
    Q_OBJECT
public:
    explicit App(ModuleRegistry& registry = moduleRegistry(), QWidget* parent = nullptr);

    LoginScreen* loginScreen() const;
    AppShell* shell() const;
    bool showsSpinner() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void follow();
    void restore();

    ModuleRegistry& m_registry;
    QStackedLayout* m_stack;
    QWidget* m_waiting;
    QWidget* m_restoreFailed;
    QLabel* m_restoreMessage;
    QPointer<LoginScreen> m_login;
    QPointer<AppShell> m_shell;
    bool m_restoreStarted = false;
};

} // namespace vdr
