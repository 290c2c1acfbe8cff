#pragma once

// The one way a back-office dialog runs a write (a payment, an expense, a user). It wraps a Modal
// with the owner's form, an error line and the footer "Cancelar" + the confirm button, and:
//  - runs one write at a time: the confirm button is busy, double presses and close requests
//    (cross, click outside) are ignored while it runs;
//  - checks the answer (checkWriteAnswer): an error body inside a 200, or no id where one is
//    needed, is a failure with its Spanish line, never success;
//  - on failure keeps the dialog open with everything typed, and the error line shown;
//  - gives each submission one idempotency key, reused when the person retries it, new on the
//    next opening or after a success;
//  - builds the form once per opening, so a background refresh never overwrites what is typed
//    (seed the fields in the form factory from what the owner holds at that moment).
// Use: `WriteDialog d(screen, "Agregar gasto", "Guardar"); d.setForm(...); d.setWrite(fn, NeedsId::Yes,
// "No se pudo guardar el gasto."); connect(&d, &WriteDialog::saved, ...); d.open();`

#include "components/ui/modal.h"
#include "lib/write_answer.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <string>

class QLabel;

namespace vdr::ui {

class Button;

class WriteDialog : public QObject {
    Q_OBJECT
public:
    // The write, given the submission's idempotency key (send it where the endpoint takes one).
    using Write = std::function<QCoro::Task<boost::json::value>(std::string idempotencyKey)>;
    // A check before the write; an error line (Spanish) stops it, an empty text lets it run.
    using Validate = std::function<QString()>;

    WriteDialog(QWidget* owner, const QString& title, const QString& confirmLabel);
    ~WriteDialog() override;

    Modal& modal() { return m_modal; }
    void setTitle(const QString& title) { m_modal.setTitle(title); }
    void setForm(Modal::Factory form) { m_form = std::move(form); }
    void setValidate(Validate validate) { m_validate = std::move(validate); }
    // `failureText` is the line for any failure that is not the server's own refusal.
    void setWrite(Write write, NeedsId needsId, const QString& failureText);
    // What the submission sends, for owners that keep their form across openings: the key then
    // belongs to that content instead of to the opening. The same content reuses it (also after
    // closing and opening again), a changed content is another record and gets a new key.
    using Content = std::function<std::string()>;
    void setKeyedContent(Content content) { m_content = std::move(content); }
    // Whether the dialog closes itself after a success (default yes).
    void setCloseOnSuccess(bool close) { m_closeOnSuccess = close; }

    void open();
    void close(); // ignored while a write runs
    bool isOpen() const { return m_modal.isOpen(); }
    bool isBusy() const { return m_busy; }

    // The owner's own rule for the confirm button (an amount above 0, a name given).
    void setCanConfirm(bool can);
    // The same as pressing the confirm button; ignored while a write runs.
    void submit();

    QString errorLine() const { return m_error; }
    void setErrorLine(const QString& text);
    // The key of the submission in progress (empty before the first press of an opening).
    const std::string& idempotencyKey() const { return m_key; }
    const WriteAnswer& lastAnswer() const { return m_answer; }

    // While open: the parts built for this opening.
    Button* confirmButton() const { return m_confirm; }
    Button* cancelButton() const { return m_cancel; }
    QLabel* errorLabel() const { return m_errorLabel; }
    QWidget* form() const { return m_formWidget; }

Q_SIGNALS:
    void saved();
    void failed(const QString& line);
    void closed();

private:
    QWidget* buildBody();
    QWidget* buildFooter();
    void setBusy(bool busy);
    void finished(WriteAnswer answer);
    void failedWith(std::exception_ptr error);
    static QCoro::Task<WriteAnswer> runChecked(Write write, std::string key, NeedsId needsId);

    Modal m_modal;
    QString m_confirmLabel;
    Modal::Factory m_form;
    Validate m_validate;
    Content m_content;
    std::string m_keyedContent;
    Write m_write;
    NeedsId m_needsId = NeedsId::No;
    QString m_failureText = QStringLiteral("No se pudo guardar.");
    bool m_closeOnSuccess = true;
    bool m_canConfirm = true;
    bool m_busy = false;
    QString m_error;
    std::string m_key;
    WriteAnswer m_answer;
    QPointer<Button> m_confirm;
    QPointer<Button> m_cancel;
    QPointer<QLabel> m_errorLabel;
    QPointer<QWidget> m_formWidget;
};

} // namespace vdr::ui
