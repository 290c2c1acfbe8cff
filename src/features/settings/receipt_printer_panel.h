#pragma once

#include "features/settings/receipt_printer_model.h"

#include <QWidget>

class QLabel;

namespace vdr {

namespace ui {
class Button;
class Select;
} // namespace ui

// The receipt printer's set-up: printer, paper width, code page and a test page. Every choice is
// stored as it is made; there is nothing to save.
class ReceiptPrinterPanel : public QWidget {
    Q_OBJECT
public:
    explicit ReceiptPrinterPanel(QWidget* parent = nullptr,
                                 ReceiptPrinterServices services = ReceiptPrinterServices::live());

    ReceiptPrinterModel& model() { return *m_model; }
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
    ui::Select* m_printer;
    QLabel* m_noPrinters;
    ui::Select* m_paper;
    ui::Select* m_codePage;
    ui::Button* m_test;
    QLabel* m_testMessage;
    QLabel* m_error;
};

} // namespace vdr
