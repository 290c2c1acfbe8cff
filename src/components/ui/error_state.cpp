/*
 * Shows an error message in a card, with a retry button when the owner gives an action for it.
 * Exceptions are turned into text first and then take the same path as ready-made messages. The
 * label is the only store of the message, and the card's accessible name is set along with it.
 */
#include "components/ui/error_state.h"

#include "components/ui/button.h"
#include "components/ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>

namespace vdr::ui {

ErrorState::ErrorState(std::exception_ptr error, std::function<void()> onRetry, QWidget* parent)
    : ErrorState(errorText(error), std::move(onRetry), parent) {
}

// Whether there is a retry button is settled here: without a callable onRetry, m_retry stays null
// and retryButton() returns null. Later messages do not change that.
ErrorState::ErrorState(const QString& message, std::function<void()> onRetry, QWidget* parent)
    : Card(parent) {
    setObjectName(QStringLiteral("errorState"));
    auto* row = new QHBoxLayout();
    row->setContentsMargins(20, 18, 20, 18);
    row->setSpacing(12);
    row->addWidget(
        iconLabel(QStringLiteral("alert"), palette::warning, 22, this, QStringLiteral("Advertencia")), 0,
        Qt::AlignTop);
    m_text = new QLabel(message, this);
    m_text->setObjectName(QStringLiteral("errorStateText"));
    m_text->setWordWrap(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(m_text, 1, Qt::AlignVCenter);
    if (onRetry) {
        m_retry =
            new Button(QStringLiteral("Reintentar"), QStringLiteral("outline"), QStringLiteral("sm"), this);
        m_retry->setObjectName(QStringLiteral("errorStateRetry"));
        m_retry->setIconName(QStringLiteral("refresh"));
        // The action is moved into the connection, which keeps it alive as long as the button and
        // this card; the parameter must not be used after this line.
        connect(m_retry, &QPushButton::clicked, this, [onRetry = std::move(onRetry)] { onRetry(); });
        row->addWidget(m_retry, 0, Qt::AlignVCenter);
    }
    column()->addLayout(row);
    setAccessibleName(message);
}

void ErrorState::setError(std::exception_ptr error) {
    setMessage(errorText(error));
}

// Label and accessible name change together, or a screen reader would announce the earlier error.
void ErrorState::setMessage(const QString& message) {
    m_text->setText(message);
    setAccessibleName(message);
}

QString ErrorState::message() const {
    return m_text->text();
}

} // namespace vdr::ui
