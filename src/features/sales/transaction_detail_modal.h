#pragma once

// The one detail dialog of a transaction (sales, purchases, stock adjustments and transfers): its
// lines as product cards, a summary, optional payments and, with an invoice, the two print actions.

#include "features/sales/transaction_detail.h"

#include <QObject>
#include <QPointer>
#include <functional>

class QLabel;
class QVBoxLayout;

namespace vdr {

class ProductLookup;

namespace ui {
class Button;
class Modal;
} // namespace ui

class TransactionDetailModal : public QObject {
    Q_OBJECT
public:
    using PrintReceipt = std::function<QCoro::Task<>(ReceiptData)>;
    using PrintPacking = std::function<QCoro::Task<>(PackingData)>;

    // `owner` is the widget whose window the dialog covers.
    explicit TransactionDetailModal(QWidget* owner);
    ~TransactionDetailModal() override;

    // Opens with this record; the dialog shows it as given and does not reload it.
    void open(TransactionDetail detail);
    void close();
    bool isOpen() const;

    // Tests print to a printer of their own.
    void setPrinters(PrintReceipt receipt, PrintPacking packing);

    ui::Modal* modal() const { return m_modal; }
    const std::vector<ResolvedLine>& lines() const { return m_lines; }
    // The print failure shown (empty when none).
    QString printError() const;
    void printInvoice();
    void printPackingSlip();

Q_SIGNALS:
    void closed();

private:
    QWidget* buildBody();
    QWidget* buildFooter();
    void resolve();
    void renderLines();
    void renderSummary();
    void showPrintFailure(std::exception_ptr error);
    void startPrint(QCoro::Task<> task);

    ui::Modal* m_modal;
    TransactionDetail m_detail;
    QPointer<ProductLookup> m_lookup;
    std::vector<ResolvedLine> m_lines;
    PrintReceipt m_printReceipt;
    PrintPacking m_printPacking;
    QPointer<QVBoxLayout> m_linesBox;
    QPointer<QVBoxLayout> m_summaryBox;
    QPointer<QLabel> m_printError;
};

} // namespace vdr
