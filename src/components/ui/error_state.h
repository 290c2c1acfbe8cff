#pragma once

#include "components/ui/card.h"
#include "lib/error_text.h"

#include <QString>
#include <exception>
#include <functional>

class QLabel;

namespace vdr::ui {

class Button;

using vdr::errorText;

// A card with an amber warning sign and the error's text; with a retry action, an outline
// "Reintentar" button at the right.
class ErrorState : public Card {
    Q_OBJECT
public:
    explicit ErrorState(std::exception_ptr error, std::function<void()> onRetry = {},
                        QWidget* parent = nullptr);
    // For owners that word the message themselves (a screen's own table of texts).
    ErrorState(const QString& message, std::function<void()> onRetry, QWidget* parent = nullptr);

    void setError(std::exception_ptr error);
    void setMessage(const QString& message);
    QString message() const;
    Button* retryButton() const { return m_retry; }

private:
    QLabel* m_text;
    Button* m_retry = nullptr;
};

} // namespace vdr::ui
