/*
 * Shows one of four pages by session status: a spinner, a failure page with a retry button, the
 * login screen or the shell. The constructor builds the first two and subscribes to the auth
 * store; the first show event starts restore(), which ends in follow() or on the failure page.
 * follow() alone creates and drops the login screen and the shell, so both start fresh after each
 * change of session.
 */
#include "app/app.h"

#include "components/shell/app_shell.h"
#include "components/ui/async.h"
#include "components/ui/button.h"
#include "components/ui/spinner.h"
#include "components/ui/theme.h"
#include "features/auth/login_screen.h"
#include "lib/auth.h"
#include "lib/detached.h"

#include <QLabel>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace vdr {

App::App(ModuleRegistry& registry, QWidget* parent) : QWidget(parent), m_registry(registry) {
    setObjectName(QStringLiteral("app"));
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);

    m_waiting = new QWidget(this);
    m_waiting->setObjectName(QStringLiteral("appRestoring"));
    auto* waitingColumn = new QVBoxLayout(m_waiting);
    waitingColumn->addStretch(1);
    waitingColumn->addWidget(new ui::Spinner(36, m_waiting), 0, Qt::AlignCenter);
    waitingColumn->addStretch(1);
    m_stack->addWidget(m_waiting);

    // A session that cannot be read (the credential service is not answering) must not leave the
    // person in front of a spinner for ever.
    m_restoreFailed = new QWidget(this);
    m_restoreFailed->setObjectName(QStringLiteral("appRestoreFailed"));
    auto* failedColumn = new QVBoxLayout(m_restoreFailed);
    failedColumn->addStretch(1);
    m_restoreMessage = ui::textLabel(QStringLiteral("No se pudo leer la sesión guardada en este equipo."),
                                     "heading", m_restoreFailed);
    m_restoreMessage->setAlignment(Qt::AlignCenter);
    m_restoreMessage->setWordWrap(true);
    failedColumn->addWidget(m_restoreMessage);
    failedColumn->addSpacing(14);
    auto* retry = new ui::Button(QStringLiteral("Reintentar"), QStringLiteral("outline"),
                                 QStringLiteral("md"), m_restoreFailed);
    retry->setObjectName(QStringLiteral("appRestoreRetry"));
    retry->setIconName(QStringLiteral("refresh"));
    connect(retry, &QPushButton::clicked, this, &App::restore);
    failedColumn->addWidget(retry, 0, Qt::AlignCenter);
    failedColumn->addStretch(1);
    m_stack->addWidget(m_restoreFailed);

    // Connected before the direct call: the signal tells of later changes only, while follow()
    // picks up the status the store already has.
    connect(&useAuth(), &AuthStore::changed, this, &App::follow);
    follow();
}

LoginScreen* App::loginScreen() const {
    return m_login.data();
}
AppShell* App::shell() const {
    return m_shell.data();
}

bool App::showsSpinner() const {
    return m_stack->currentWidget() == m_waiting;
}

// Show events come again whenever the widget is shown again; the flag keeps the restore to the
// first one. The retry button calls restore() directly and is not held back by it.
void App::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!m_restoreStarted) {
        m_restoreStarted = true;
        restore();
    }
}

// The spinner is set here and not left to follow(), which keeps the failure page up while the
// status is Unknown; a retry would otherwise show no progress.
void App::restore() {
    m_stack->setCurrentWidget(m_waiting);
    ui::runFor(
        this, useAuth().hydrate(), [this] { follow(); },
        [this](std::exception_ptr error) {
            logFailure(QStringLiteral("auth"), QStringLiteral("No se pudo leer la sesión guardada"), error);
            // If the status was settled meanwhile, follow() has already chosen a page and the
            // failure page must not cover it.
            if (useAuth().status() == AuthStatus::Unknown)
                m_stack->setCurrentWidget(m_restoreFailed);
        });
}

void App::follow() {
    switch (useAuth().status()) {
    case AuthStatus::Unknown:
        // A change signal that leaves the status Unknown must not take the retry button away.
        if (m_stack->currentWidget() != m_restoreFailed)
            m_stack->setCurrentWidget(m_waiting);
        break;
    case AuthStatus::Guest:
        // Deleted later because the change may come from a sign-out begun inside the shell. The
        // pointer is cleared at once, so a sign-in before the deletion builds a new shell.
        if (m_shell) {
            m_shell->hide();
            m_shell->deleteLater();
            m_shell = nullptr;
        }
        if (!m_login) {
            m_login = new LoginScreen(this);
            m_stack->addWidget(m_login);
        }
        m_stack->setCurrentWidget(m_login);
        break;
    case AuthStatus::Authenticated:
        if (m_login) {
            m_login->hide();
            m_login->deleteLater();
            m_login = nullptr;
        }
        if (!m_shell) {
            m_shell = new AppShell(m_registry, this);
            m_stack->addWidget(m_shell);
        }
        m_stack->setCurrentWidget(m_shell);
        break;
    }
}

} // namespace vdr
