#pragma once

#include "features/settings/receipt_printer_model.h"

#include <QWidget>
#include <vector>

class QHBoxLayout;
class QLabel;

namespace vdr {

class BranchDialog;
class ReceiptPrinterPanel;

namespace ui {
class Button;
class KeyValueRow;
class PageHeader;
} // namespace ui

// "Configuraciones": the business the session belongs to, its branches (each opens the branch
// dialog) and this device's point-of-sale preferences, stored the moment they change.
class SettingsScreen : public QWidget {
    Q_OBJECT
public:
    explicit SettingsScreen(QWidget* parent = nullptr,
                            ReceiptPrinterServices printer = ReceiptPrinterServices::live());
    ~SettingsScreen() override;

    ui::KeyValueRow* businessRow(int index) const { return m_business[size_t(index)]; }
    const std::vector<ui::Button*>& branchChips() const { return m_chips; }
    QLabel* branchesTitle() const { return m_branchesTitle; }
    BranchDialog& branchDialog() { return *m_dialog; }
    ReceiptPrinterPanel& printerPanel() { return *m_printer; }

private:
    QWidget* buildBusinessCard(QWidget* parent);
    QWidget* buildBranchesCard(QWidget* parent);
    QWidget* buildPosCard(QWidget* parent, ReceiptPrinterServices printer);
    void showSession();

    std::vector<ui::KeyValueRow*> m_business;
    QLabel* m_branchesTitle;
    QHBoxLayout* m_chipRow;
    std::vector<ui::Button*> m_chips;
    ReceiptPrinterPanel* m_printer;
    BranchDialog* m_dialog;
};

} // namespace vdr
