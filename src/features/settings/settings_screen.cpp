/*
 * Stacks the page header and three cards, and fills the business and branch cards from the
 * session. The build methods create the widgets without session values; showSession writes those
 * in, once at the end of the constructor and again whenever the AuthStore reports a change. It
 * relies on the rows, the title and the chip row the build methods leave in members, so they have
 * to run first. The printer card takes no part in this, since its panel works from its own model.
 */
#include "features/settings/settings_screen.h"

#include "components/ui/button.h"
#include "components/ui/card.h"
#include "components/ui/key_value_row.h"
#include "components/ui/page_header.h"
#include "components/ui/theme.h"
#include "features/settings/branch_dialog.h"
#include "features/settings/receipt_printer_panel.h"
#include "lib/auth.h"
#include "lib/config.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace vdr {

namespace {

// Hands back two things: the card to place in the page and, through body, the card's own column
// with the heading already in it, so callers add their content below. body must point to a real
// variable, as it is written without a check.
ui::Card* titledCard(const QString& title, QWidget* parent, QVBoxLayout** body) {
    auto* card = new ui::Card(parent);
    QVBoxLayout* column = card->column();
    column->setContentsMargins(20, 16, 20, 20);
    column->setSpacing(12);
    QLabel* heading = ui::textLabel(title, "heading", card);
    heading->setAccessibleName(title);
    column->addWidget(heading);
    *body = column;
    return card;
}

} // namespace

SettingsScreen::SettingsScreen(QWidget* parent, ReceiptPrinterServices printer) : QWidget(parent) {
    setObjectName(QStringLiteral("settingsScreen"));
    // The shell scrolls and pads its screens; this one only stacks its blocks.
    QWidget* page = this;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    column->addWidget(new ui::PageHeader(QStringLiteral("Configuraciones"),
                                         QStringLiteral("Tu negocio y el entorno de conexión."), page));
    column->addWidget(buildBusinessCard(page));
    column->addWidget(buildBranchesCard(page));
    column->addWidget(buildPosCard(page, std::move(printer)));
    // Takes up the spare height so that the cards stay together at the top.
    column->addStretch(1);

    // One dialog serves all branches; each chip opens it with its own location id.
    m_dialog = new BranchDialog(this);
    connect(&useAuth(), &AuthStore::changed, this, &SettingsScreen::showSession);
    showSession();
}

SettingsScreen::~SettingsScreen() = default;

QWidget* SettingsScreen::buildBusinessCard(QWidget* parent) {
    QVBoxLayout* body = nullptr;
    ui::Card* card = titledCard(QStringLiteral("Negocio"), parent, &body);
    card->setObjectName(QStringLiteral("settingsBusiness"));
    auto* grid = new QGridLayout();
    grid->setHorizontalSpacing(32);
    grid->setVerticalSpacing(8);
    // The order of these captions is a contract: showSession fills the rows by index, 0 for the
    // name, 1 for the currency, 2 for the tenant and 3 for the version.
    const QStringList keys{QStringLiteral("Nombre"), QStringLiteral("Moneda"), QStringLiteral("Tenant"),
                           QStringLiteral("Versión de la app")};
    for (int i = 0; i < keys.size(); ++i) {
        auto* row = new ui::KeyValueRow(keys[i], QString(), false, card);
        m_business.push_back(row);
        // Two rows to a line: indexes 0 and 1 land in grid row 0, indexes 2 and 3 in grid row 1.
        grid->addWidget(row, i / 2, i % 2);
    }
    body->addLayout(grid);
    return card;
}

QWidget* SettingsScreen::buildBranchesCard(QWidget* parent) {
    auto* card = new ui::Card(parent);
    card->setObjectName(QStringLiteral("settingsBranches"));
    QVBoxLayout* column = card->column();
    column->setContentsMargins(20, 16, 20, 20);
    column->setSpacing(10);
    m_branchesTitle = ui::textLabel(QString(), "heading", card);
    m_branchesTitle->setObjectName(QStringLiteral("settingsBranchesTitle"));
    column->addWidget(m_branchesTitle);
    QLabel* note =
        ui::textLabel(QStringLiteral("Toca una para editar datos y formato de factura."), "muted", card);
    note->setAccessibleName(note->text());
    column->addWidget(note);
    m_chipRow = new QHBoxLayout();
    m_chipRow->setSpacing(8);
    // This stretch stays the last item of the row; chips are inserted in front of it, which keeps
    // them packed to the left.
    m_chipRow->addStretch(1);
    column->addLayout(m_chipRow);
    return card;
}

QWidget* SettingsScreen::buildPosCard(QWidget* parent, ReceiptPrinterServices printer) {
    QVBoxLayout* body = nullptr;
    ui::Card* card = titledCard(QStringLiteral("Punto de venta"), parent, &body);
    card->setObjectName(QStringLiteral("settingsPos"));
    // The panel hides the automatic printing option by default, so this screen has to ask for it.
    m_printer = new ReceiptPrinterPanel(card, std::move(printer), ReceiptPrinterPanel::AutoPrint::Shown);
    body->addWidget(m_printer);
    return card;
}

void SettingsScreen::showSession() {
    const AuthState& state = useAuth().state();
    const BusinessRef business = useBusiness();
    const QString name = business.businessName.trimmed();
    // The name is trimmed first, so one made only of spaces also shows as a dash.
    m_business[0]->setValue(name.isEmpty() ? QStringLiteral("—") : name);
    m_business[1]->setValue(business.currencySymbol);
    // A missing tenant and an empty one look the same here: both show the dash.
    m_business[2]->setValue(state.tenant && !state.tenant->isEmpty() ? *state.tenant : QStringLiteral("—"));
    m_business[3]->setValue(QStringLiteral("v") + APP().version);

    m_branchesTitle->setText(QStringLiteral("Sucursales (%1)").arg(business.locations.size()));
    m_branchesTitle->setAccessibleName(m_branchesTitle->text());
    // The chips are rebuilt from scratch. Deleting a widget also takes it out of its layout, so
    // the row is back to its stretch alone and positions can count from 0 again; the list is
    // cleared next because its pointers are now dangling.
    for (ui::Button* chip : m_chips)
        delete chip;
    m_chips.clear();
    int at = 0;
    for (const AuthLocation& location : business.locations) {
        const std::optional<qint64> id = location.locationId();
        auto* chip = new ui::Button(location.name(), QStringLiteral("outline"), QStringLiteral("sm"), this);
        chip->setObjectName(QStringLiteral("settingsBranch"));
        chip->setIconName(QStringLiteral("store"));
        // A location without an id cannot be opened, so its chip stays visible but disabled and
        // gets no click handler.
        chip->setEnabled(id.has_value());
        if (id)
            connect(chip, &QPushButton::clicked, this, [this, id] { m_dialog->open(*id); });
        // With three locations the chips take positions 0, 1 and 2, and the stretch moves to 3.
        m_chipRow->insertWidget(at++, chip);
        m_chips.push_back(chip);
    }
}

} // namespace vdr
