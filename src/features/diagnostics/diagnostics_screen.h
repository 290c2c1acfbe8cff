#pragma once

#include "lib/logger.h"

#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QVBoxLayout;
class QListWidget;

namespace vdr {

class ReceiptPrinterPanel;

namespace ui {
class Button;
class Card;
class Input;
} // namespace ui

// The panel a support person talks a cashier through: whether the ERP server answers, what waits
// in the outbox, whether the printer can be reached, the last sync error, the health-probe
// time-out and the live event log.
class DiagnosticsScreen : public QWidget {
    Q_OBJECT
public:
    enum class PrinterResult { Unknown, Ok, None };

    explicit DiagnosticsScreen(QWidget* parent = nullptr);
    ~DiagnosticsScreen() override;

    // The lines of the event list, top to bottom (newest first).
    QStringList logLines() const;
    QListWidget* logList() const { return m_log; }
    QString logTitle() const;
    QString serverText() const;
    QString lastCheckText() const;
    QString queueText() const;
    QString printerText() const;
    std::optional<QString> lastErrorText() const;
    // What was recovered from damaged offline databases, when any was found; none otherwise.
    std::optional<QString> damageText() const;
    ui::Button* checkButton() const { return m_check; }
    ui::Button* syncButton() const { return m_sync; }
    ui::Button* printerButton() const { return m_printer; }
    ui::Button* saveButton() const { return m_save; }
    ui::Button* clearButton() const { return m_clear; }
    ui::Input* timeoutField() const { return m_timeout; }
    ReceiptPrinterPanel* receiptPrinter() const { return m_receiptPrinter; }

private:
    QVBoxLayout* buildTitles();
    QWidget* buildServerCard();
    QWidget* buildQueueCard();
    QWidget* buildPrinterCard();
    QWidget* buildReceiptPrinterCard();
    QWidget* buildSyncErrorCard();
    QWidget* buildDamageCard();
    QWidget* buildTimeoutCard();
    QWidget* buildLogCard();
    void connectControls();
    void startWatching();
    void refreshServer();
    void refreshQueue();
    void refreshLog();
    void readRecoveries();
    void testPrinter();
    void saveTimeout();

    QList<LogEntry> m_entries;
    std::function<void()> m_unsubscribe;
    PrinterResult m_printerResult = PrinterResult::Unknown;

    QLabel* m_serverIcon;
    QLabel* m_serverState;
    QLabel* m_lastCheck;
    ui::Button* m_check;
    QLabel* m_pending;
    QLabel* m_queueState;
    ui::Button* m_sync;
    QLabel* m_printerState;
    ui::Button* m_printer;
    ReceiptPrinterPanel* m_receiptPrinter;
    ui::Card* m_errorCard;
    QLabel* m_errorText;
    ui::Card* m_damageCard;
    QLabel* m_damageText;
    ui::Input* m_timeout;
    ui::Button* m_save;
    QLabel* m_logTitle;
    ui::Button* m_clear;
    QLabel* m_logEmpty;
    QListWidget* m_log;
};

} // namespace vdr
