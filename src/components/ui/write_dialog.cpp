/*
 * Drives one write through a modal, from form to outcome. Opening the modal has buildBody and
 * buildFooter create the widgets; the confirm button calls submit, which validates, settles the
 * idempotency key and starts runChecked, and the result lands in finished or failedWith. The busy
 * flag ties these together: submit and close return early while it is set, so both outcomes clear
 * it first. The error text and the confirm rule are kept as plain values as well as in widgets, so
 * they can be set before the widgets exist.
 */
#include "components/ui/write_dialog.h"

#include "components/ui/async.h"
#include "components/ui/button.h"
#include "components/ui/theme.h"
#include "lib/erp/sales.h"
#include "lib/error_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace vdr::ui {

WriteDialog::WriteDialog(QWidget* owner, const QString& title, const QString& confirmLabel)
    : QObject(owner), m_modal(owner, title), m_confirmLabel(confirmLabel) {
    m_modal.setBody([this] { return buildBody(); });
    m_modal.setFooter([this] { return buildFooter(); });
    connect(&m_modal, &Modal::closeRequested, this, &WriteDialog::close);
}

WriteDialog::~WriteDialog() = default;

void WriteDialog::setWrite(Write write, NeedsId needsId, const QString& failureText) {
    m_write = std::move(write);
    m_needsId = needsId;
    m_failureText = failureText;
}

void WriteDialog::open() {
    // A second call on an open dialog must not wipe the error line or the key of the attempt in
    // hand.
    if (m_modal.isOpen())
        return;
    // A new opening is a new submission: no stale line from an earlier attempt, a fresh key.
    m_error.clear();
    // With keyed content the old key stays, because submit compares the content with
    // m_keyedContent to decide whether it still applies.
    if (!m_content)
        m_key.clear();
    m_modal.setOpen(true);
}

void WriteDialog::close() {
    if (m_busy || !m_modal.isOpen())
        return;
    m_modal.setOpen(false);
    Q_EMIT closed();
}

void WriteDialog::setCanConfirm(bool can) {
    // Stored even when there is no button, since buildFooter reads it for the next one.
    m_canConfirm = can;
    if (m_confirm)
        m_confirm->setEnabled(can);
}

void WriteDialog::setErrorLine(const QString& text) {
    m_error = text;
    if (!m_errorLabel)
        return;
    m_errorLabel->setText(text);
    m_errorLabel->setAccessibleName(text);
    m_errorLabel->setVisible(!text.isEmpty());
    m_modal.fitToContent();
}

void WriteDialog::submit() {
    if (m_busy || !m_canConfirm || !m_write || !m_modal.isOpen())
        return;
    setErrorLine(QString());
    if (m_validate)
        if (const QString problem = m_validate(); !problem.isEmpty()) {
            setErrorLine(problem);
            return;
        }
    // Kept through failures: a retry after an unclear answer must not make a second record.
    if (m_content) {
        // If content "A" fails under key K1, sending "A" again reuses K1, while a change to "B"
        // makes a new key. After a success the key is empty, so even the same "A" gets a new one.
        if (std::string content = m_content(); m_key.empty() || content != m_keyedContent) {
            m_key = newIdempotencyKey();
            m_keyedContent = std::move(content);
        }
    } else if (m_key.empty()) {
        m_key = newIdempotencyKey();
    }
    // Set before the write starts, so that the setBusy(false) of either callback comes after it.
    setBusy(true);
    runFor<WriteAnswer>(
        this, runChecked(m_write, m_key, m_needsId),
        [this](WriteAnswer answer) { finished(std::move(answer)); },
        [this](std::exception_ptr error) { failedWith(error); });
}

// Static, with parameters taken by value: the coroutine frame owns the function and the key while
// it is suspended, and nothing here reads the dialog's members.
QCoro::Task<WriteAnswer> WriteDialog::runChecked(Write write, std::string key, NeedsId needsId) {
    const boost::json::value answer = co_await write(std::move(key));
    co_return checkWriteAnswer(answer, needsId);
}

// The order matters: close() does nothing while busy, and the answer is stored before the signals
// so that their slots can read lastAnswer(). With closing on success, closed() is emitted before
// saved().
void WriteDialog::finished(WriteAnswer answer) {
    setBusy(false);
    m_answer = std::move(answer);
    m_key.clear();
    m_keyedContent.clear();
    if (m_closeOnSuccess)
        close();
    Q_EMIT saved();
}

// The key and its content are left alone here, which is what lets a retry reuse them.
void WriteDialog::failedWith(std::exception_ptr error) {
    setBusy(false);
    logFailure(QStringLiteral("ui"), m_modal.title(), error);
    const QString line = actionErrorText(error, m_failureText);
    setErrorLine(line);
    Q_EMIT failed(line);
}

void WriteDialog::setBusy(bool busy) {
    m_busy = busy;
    if (m_confirm)
        m_confirm->setLoading(busy);
    if (m_cancel)
        m_cancel->setEnabled(!busy);
    // What was typed stays as it is while it is being sent.
    if (m_formWidget)
        m_formWidget->setEnabled(!busy);
}

QWidget* WriteDialog::buildBody() {
    auto* body = new QWidget();
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    // Without a form factory, or when it returns null, the body holds only the error line.
    m_formWidget = m_form ? m_form() : nullptr;
    if (m_formWidget)
        column->addWidget(m_formWidget);
    m_errorLabel = textLabel(m_error, "error", body);
    m_errorLabel->setObjectName(QStringLiteral("writeDialogError"));
    m_errorLabel->setWordWrap(true);
    m_errorLabel->setAccessibleName(m_error);
    m_errorLabel->setVisible(!m_error.isEmpty());
    column->addWidget(m_errorLabel);
    return body;
}

QWidget* WriteDialog::buildFooter() {
    auto* footer = new QWidget();
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_cancel = new Button(QStringLiteral("Cancelar"), QStringLiteral("ghost"), QStringLiteral("md"), footer);
    m_cancel->setObjectName(QStringLiteral("writeDialogCancel"));
    connect(m_cancel, &QPushButton::clicked, this, &WriteDialog::close);
    row->addWidget(m_cancel);
    m_confirm = new Button(m_confirmLabel, QStringLiteral("accent"), QStringLiteral("md"), footer);
    m_confirm->setObjectName(QStringLiteral("writeDialogConfirm"));
    m_confirm->setEnabled(m_canConfirm);
    m_confirm->setDefault(true);
    connect(m_confirm, &QPushButton::clicked, this, &WriteDialog::submit);
    row->addWidget(m_confirm);
    return footer;
}

} // namespace vdr::ui
