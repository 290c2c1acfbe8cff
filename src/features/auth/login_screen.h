#pragma once

#include "lib/biometric.h"

#include <QFrame>
#include <QWidget>
#include <exception>
#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace vdr {

namespace ui {
class Button;
class Input;
} // namespace ui

// The text shown for a failed password sign-in.
QString loginErrorText(std::exception_ptr error);

// What the root view shows while nobody is signed in: user name and password, biometric unlock of
// a stored session where the host offers it, and the hidden switch between the production and
// the testing server (Ctrl+Shift+H). It navigates nowhere: a successful sign-in changes the
// session, and the root view replaces it.
class LoginScreen : public QWidget {
    Q_OBJECT
public:
    explicit LoginScreen(QWidget* parent = nullptr);

    static constexpr int kTwoColumnMinWidth = 1024;

    ui::Input* usernameField() const { return m_username; }
    ui::Input* passwordField() const { return m_password; }
    ui::Button* submitButton() const { return m_submit; }
    QPushButton* biometricButton() const { return m_bioButton; }
    QWidget* brandPanel() const { return m_brand; }
    QWidget* environmentPanel() const { return m_envPanel; }
    std::optional<QString> errorText() const { return m_error; }
    bool isBusy() const { return m_busy; }
    const QString& apiBase() const { return m_apiBase; }

    void toggleEnvironmentPanel();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildBrandPanel();
    QWidget* buildFormPanel();
    void addWelcome(QVBoxLayout* column);
    QWidget* buildBiometricBlock(QWidget* parent);
    void addCredentialFields(QVBoxLayout* column);
    QFrame* buildErrorBox(QWidget* parent);
    QFrame* buildEnvironmentPanel(QWidget* parent);
    void connectForm();
    void submit();
    void unlockWithBiometrics();
    void chooseEnvironment(const QString& origin);
    void setError(std::optional<QString> error);
    void refresh();
    void placeEnvironmentPanel();

    // Screen state.
    bool m_busy = false;
    bool m_bioBusy = false;
    std::optional<QString> m_error;
    BiometricStatus m_bio;
    bool m_hasStoredToken = false;
    bool m_envOpen = false;
    QString m_apiBase;
    bool m_shownOnce = false;

    QWidget* m_brand = nullptr;
    QWidget* m_form = nullptr;
    QWidget* m_formColumn = nullptr;
    QWidget* m_bioBlock = nullptr;
    QPushButton* m_bioButton = nullptr;
    QLabel* m_bioIcon = nullptr;
    QLabel* m_bioText = nullptr;
    ui::Input* m_username = nullptr;
    ui::Input* m_password = nullptr;
    QFrame* m_errorBox = nullptr;
    QLabel* m_errorIcon = nullptr;
    QLabel* m_errorLabel = nullptr;
    ui::Button* m_submit = nullptr;
    QFrame* m_envPanel = nullptr;
    QPushButton* m_envProduction = nullptr;
    QPushButton* m_envTesting = nullptr;
};

} // namespace vdr
