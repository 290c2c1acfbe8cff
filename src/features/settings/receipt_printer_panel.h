#pragma once

#include "features/settings/receipt_printer_model.h"

#include <QWidget>

class QCheckBox;
class QLabel;

namespace vdr {

namespace ui {
class Button;
class Select;
} // namespace ui

// The receipt printer's set-up: printer, paper width, code page and a test page, and (where the
// point of sale is set up) whether the checkout prints the receipt by itself. Every choice is
// stored as it is made; there is nothing to save.
class ReceiptPrinterPanel : public QWidget {
    Q_OBJECT
public:
    enum class AutoPrint { Hidden, Shown };

    explicit ReceiptPrinterPanel(QWidget* parent = nullptr,
                                 ReceiptPrinterServices services = ReceiptPrinterServices::live(),
                                 AutoPrint autoPrint = AutoPrint::Hidden);

    ReceiptPrinterModel& model() { return *m_model; }
    QCheckBox* autoPrintCheck() const { return m_autoPrint; } // null when hidden
    ui::Select* printerSelect() const { return m_printer; }
    QLabel* noPrintersLabel() const { return m_noPrinters; }
    ui::Select* paperSelect() const { return m_paper; }
    ui::Select* codePageSelect() const { return m_codePage; }
    ui::Button* testButton() const { return m_test; }
    QLabel* testLabel() const { return m_testMessage; }
    QLabel* errorLabel() const { return m_error; }

private:
    QLabel* caption(const QString& text);
    ui::Select* select(const char* name, const QString& label, PrinterField field);
    void refresh();

    ReceiptPrinterModel* m_model;
    QCheckBox* m_autoPrint = nullptr;
    ui::Select* m_printer;
    QLabel* m_noPrinters;
    ui::Select* m_paper;
    ui::Select* m_codePage;
    ui::Button* m_test;
    QLabel* m_testMessage;
    QLabel* m_error;
};

} // namespace vdr
