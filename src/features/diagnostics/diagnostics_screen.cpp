/*
 * Builds the diagnostics page and keeps it current while it is open. The constructor first creates
 * the cards, then wires the buttons and stores, and only then starts reading, because the refresh
 * methods write straight into widgets made by the build methods. Connectivity and sync changes
 * arrive as signals, and the matching refresh reads the store again; log changes come through a
 * plain callback that replaces m_entries before the list is updated. Stored settings, database
 * recoveries and the printer test are answered asynchronously through ui::runFor.
 */
#include "features/diagnostics/diagnostics_screen.h"

#include "components/ui/async.h"
#include "components/ui/button.h"
#include "components/ui/card.h"
#include "components/ui/input.h"
#include "components/ui/theme.h"
#include "features/settings/receipt_printer_panel.h"
#include "host/commands.h"
#include "host/services.h"
#include "lib/connectivity.h"
#include "lib/json_util.h"
#include "lib/outbox.h"
#include "lib/runtime.h"
#include "lib/secure_store.h"
#include "lib/sync.h"

#include <QAbstractTextDocumentLayout>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTextDocument>
#include <QVBoxLayout>
#include <cmath>
#include <cstdint>
#include <limits>

namespace vdr {

namespace {

// Takes milliseconds since the epoch and gives local time without a date. The result is eight
// characters with no space in it, which the log delegate relies on to find the level word.
QString timeOfDay(qint64 ms) {
    return QDateTime::fromMSecsSinceEpoch(ms).toLocalTime().toString(QStringLiteral("HH:mm:ss"));
}

QColor levelColor(LogLevel level) {
    switch (level) {
    case LogLevel::Debug:
        return ui::palette::faint;
    case LogLevel::Info:
        return ui::palette::ink;
    case LogLevel::Warn:
        return ui::palette::warning;
    case LogLevel::Error:
        return ui::palette::danger;
    }
    // Reached only by a value outside the enum, which is possible because the delegate casts a
    // stored integer back to LogLevel.
    return ui::palette::ink;
}

// The delegate takes this line apart again by position, so a change to the order or the spaces
// here must be matched in LogLineDelegate::layout.
QString plainLine(const LogEntry& e) {
    return timeOfDay(e.ts) + QLatin1Char(' ') + logLevelName(e.level).toUpper() + QStringLiteral(" [") +
           e.scope + QStringLiteral("] ") + e.message;
}

// Qt::UserRole itself holds the entry's id, which refreshLog compares, so the level needs the next
// role.
constexpr int kLevelRole = Qt::UserRole + 1;

// Paints a log line with only its level word in the level's colour. The item's text stays the
// plain line, which is what a screen reader reads.
class LogLineDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The base class's paint is not called, so the item shows just this document.
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QTextDocument doc;
        layout(doc, option, index);
        painter->save();
        // The document draws from its own origin, so the painter is moved to the row first. The
        // view uses the same painter for other rows, hence the save and restore.
        painter->translate(option.rect.topLeft());
        QAbstractTextDocumentLayout::PaintContext context;
        // The ink colour applies to the text outside the coloured span.
        context.palette.setColor(QPalette::Text, ui::palette::ink);
        doc.documentLayout()->draw(painter, context);
        painter->restore();
    }

    // Lays the text out exactly as paint does, so the row is as tall as the wrapped text. The
    // height is rounded up before two pixels are added, or the last line could lose its bottom
    // edge.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QTextDocument doc;
        layout(doc, option, index);
        return QSize(option.rect.width(), int(std::ceil(doc.size().height())) + 2);
    }

private:
    // Rebuilds the line as three pieces, with the middle one coloured. The time takes eight
    // characters, so the first space is at 8 and the level word starts at 9; its length comes from
    // the stored level, not from searching the text. Each piece is escaped, so a message
    // containing "<" shows as typed and can't be taken for markup, and pre-wrap keeps runs of
    // spaces.
    static void layout(QTextDocument& doc, const QStyleOptionViewItem& option, const QModelIndex& index) {
        const QString line = index.data(Qt::DisplayRole).toString();
        const auto level = static_cast<LogLevel>(index.data(kLevelRole).toInt());
        const QString word = logLevelName(level).toUpper();
        // The line is "HH:mm:ss LEVEL [scope] message": the level word follows the first space.
        const int at = line.indexOf(QLatin1Char(' ')) + 1;
        const QString html = QStringLiteral("<div style=\"white-space:pre-wrap\">") +
                             line.left(at).toHtmlEscaped() +
                             QStringLiteral("<span style=\"color:%1\">").arg(levelColor(level).name()) +
                             line.mid(at, word.size()).toHtmlEscaped() + QStringLiteral("</span>") +
                             line.mid(at + word.size()).toHtmlEscaped() + QStringLiteral("</div>");
        doc.setDocumentMargin(0);
        doc.setDefaultFont(option.font);
        doc.setHtml(html);
        // A size hint may be asked for before the row has a width; 600 then stands in so the text
        // still wraps to something reasonable.
        doc.setTextWidth(option.rect.width() > 0 ? option.rect.width() : 600);
    }
};

// A card of the top row: a caption, a big line, a small line and an action.
struct StatusCard {
    ui::Card* card;
    // The column inside the card's body, with the caption already in it; the callers add their
    // lines below.
    QVBoxLayout* body;
};

// The caption doubles as the card's accessible name, so the group is announced by its title.
StatusCard statusCard(const QString& title, QWidget* parent) {
    auto* card = new ui::Card(parent);
    card->setAccessibleName(title);
    auto* body = new ui::CardBody(card);
    body->column()->setSpacing(6);
    auto* caption = ui::textLabel(title, "muted", body);
    caption->setStyleSheet(QStringLiteral("font-size: 13px; font-weight: 600;"));
    body->column()->addWidget(caption);
    card->column()->addWidget(body);
    return {card, body->column()};
}

// Hands back two things: the card to place and, through content, the column to fill. The pointer
// is written without a check, so it must not be null. The column belongs to the card's body and is
// not for the caller to delete.
ui::Card* titledCard(QWidget* parent, QVBoxLayout** content) {
    auto* card = new ui::Card(parent);
    auto* body = new ui::CardBody(card);
    card->column()->addWidget(body);
    *content = body->column();
    return card;
}

} // namespace

// The order of the calls matters. connectControls needs the buttons and startWatching fills the
// labels at once, so both must follow every build call; moving them up would use widget pointers
// that are not set yet.
DiagnosticsScreen::DiagnosticsScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("diagnosticsScreen"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);
    column->addLayout(buildTitles());
    auto* row = new QHBoxLayout();
    row->setSpacing(18);
    row->addWidget(buildServerCard(), 1);
    row->addWidget(buildQueueCard(), 1);
    row->addWidget(buildPrinterCard(), 1);
    column->addLayout(row);
    column->addWidget(buildReceiptPrinterCard());
    column->addWidget(buildSyncErrorCard());
    column->addWidget(buildDamageCard());
    column->addWidget(buildTimeoutCard());
    column->addWidget(buildLogCard());
    column->addStretch(1);
    connectControls();
    startWatching();
}

// The layout is returned without a parent, and addLayout in the constructor takes it over. The
// labels already belong to the screen.
QVBoxLayout* DiagnosticsScreen::buildTitles() {
    auto* titles = new QVBoxLayout();
    titles->setSpacing(4);
    auto* title = ui::textLabel(QStringLiteral("Diagnóstico"), "title", this);
    title->setObjectName(QStringLiteral("diagnosticsTitle"));
    titles->addWidget(title);
    titles->addWidget(
        ui::textLabel(QStringLiteral("Estado de conexión, cola sin enviar, impresora y registro de eventos."),
                      "subtitle", this));
    return titles;
}

QWidget* DiagnosticsScreen::buildServerCard() {
    StatusCard server = statusCard(QStringLiteral("Servidor"), this);
    server.card->setObjectName(QStringLiteral("serverCard"));
    auto* serverLine = new QHBoxLayout();
    serverLine->setSpacing(8);
    // The icon and the empty texts last only until refreshServer runs at the end of the
    // constructor.
    m_serverIcon = ui::iconLabel(QStringLiteral("lan-disconnect"), ui::palette::danger, 22, server.card);
    serverLine->addWidget(m_serverIcon);
    m_serverState = ui::textLabel(QString(), "heading", server.card);
    m_serverState->setObjectName(QStringLiteral("serverState"));
    m_serverState->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: 700;"));
    serverLine->addWidget(m_serverState, 1);
    server.body->addLayout(serverLine);
    m_lastCheck = ui::textLabel(QString(), "muted", server.card);
    m_lastCheck->setObjectName(QStringLiteral("serverLastCheck"));
    server.body->addWidget(m_lastCheck);
    server.body->addSpacing(6);
    m_check = new ui::Button(QStringLiteral("Comprobar"), QStringLiteral("outline"), QStringLiteral("sm"),
                             server.card);
    m_check->setObjectName(QStringLiteral("checkServer"));
    m_check->setIconName(QStringLiteral("refresh"));
    server.body->addWidget(m_check, 0, Qt::AlignLeft);
    return server.card;
}

// The count, the state line and the button are all kept by refreshQueue, so nothing else should
// set them.
QWidget* DiagnosticsScreen::buildQueueCard() {
    StatusCard queue = statusCard(QStringLiteral("Cola sin enviar"), this);
    queue.card->setObjectName(QStringLiteral("queueCard"));
    m_pending = ui::textLabel(QStringLiteral("0"), "heading", queue.card);
    m_pending->setObjectName(QStringLiteral("queuePending"));
    m_pending->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: 700;"));
    queue.body->addWidget(m_pending);
    m_queueState = ui::textLabel(QString(), "muted", queue.card);
    m_queueState->setObjectName(QStringLiteral("queueState"));
    queue.body->addWidget(m_queueState);
    queue.body->addSpacing(6);
    m_sync = new ui::Button(QStringLiteral("Sincronizar"), QStringLiteral("outline"), QStringLiteral("sm"),
                            queue.card);
    m_sync->setObjectName(QStringLiteral("syncNow"));
    m_sync->setIconName(QStringLiteral("sync"));
    queue.body->addWidget(m_sync, 0, Qt::AlignLeft);
    return queue.card;
}

QWidget* DiagnosticsScreen::buildPrinterCard() {
    StatusCard printer = statusCard(QStringLiteral("Impresora"), this);
    printer.card->setObjectName(QStringLiteral("printerCard"));
    // The dash means not tested yet. Opening the screen does not ask the printer; only the button
    // does.
    m_printerState = ui::textLabel(QStringLiteral("—"), "heading", printer.card);
    m_printerState->setObjectName(QStringLiteral("printerState"));
    m_printerState->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: 700;"));
    printer.body->addWidget(m_printerState);
    // Stays empty, but gives this card the same caption, big line and small line as its two
    // neighbours.
    printer.body->addWidget(ui::textLabel(QString(), "muted", printer.card));
    printer.body->addSpacing(6);
    m_printer = new ui::Button(QStringLiteral("Probar"), QStringLiteral("outline"), QStringLiteral("sm"),
                               printer.card);
    m_printer->setObjectName(QStringLiteral("testPrinter"));
    m_printer->setIconName(QStringLiteral("printer"));
    printer.body->addWidget(m_printer, 0, Qt::AlignLeft);
    return printer.card;
}

// The receipt printer's set-up, so support can fix the printer, paper or code page on the call.
QWidget* DiagnosticsScreen::buildReceiptPrinterCard() {
    QVBoxLayout* body = nullptr;
    auto* card = titledCard(this, &body);
    card->setObjectName(QStringLiteral("receiptPrinterCard"));
    card->setAccessibleName(QStringLiteral("Impresora de recibos"));
    body->addWidget(ui::textLabel(QStringLiteral("Impresora de recibos"), "heading", card));
    m_receiptPrinter = new ReceiptPrinterPanel(card);
    body->addWidget(m_receiptPrinter);
    return card;
}

// The card is not hidden here: refreshQueue settles its visibility before the constructor returns,
// and again at every sync change.
QWidget* DiagnosticsScreen::buildSyncErrorCard() {
    QVBoxLayout* errorBody = nullptr;
    m_errorCard = titledCard(this, &errorBody);
    m_errorCard->setObjectName(QStringLiteral("syncErrorCard"));
    m_errorText = new QLabel(m_errorCard);
    m_errorText->setObjectName(QStringLiteral("syncErrorText"));
    m_errorText->setWordWrap(true);
    // Selectable, so the message can be copied into a support request.
    m_errorText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_errorText->setStyleSheet(
        QStringLiteral("color: %1; font-weight: 500;").arg(ui::css(ui::palette::danger)));
    errorBody->addWidget(m_errorText);
    return m_errorCard;
}

// Damaged offline databases found at a start: what was recovered and the copy kept of each, so
// support knows what to look for.
QWidget* DiagnosticsScreen::buildDamageCard() {
    QVBoxLayout* body = nullptr;
    m_damageCard = titledCard(this, &body);
    m_damageCard->setObjectName(QStringLiteral("localDamageCard"));
    m_damageText = new QLabel(m_damageCard);
    m_damageText->setObjectName(QStringLiteral("localDamageText"));
    m_damageText->setWordWrap(true);
    m_damageText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_damageText->setStyleSheet(
        QStringLiteral("color: %1; font-weight: 500;").arg(ui::css(ui::palette::warningText)));
    body->addWidget(m_damageText);
    // The recoveries are read asynchronously, so without this an empty card would show until the
    // answer arrives.
    m_damageCard->setVisible(false);
    return m_damageCard;
}

// Asked once, when the screen opens. The answer becomes one line per recovery, giving the notice,
// the local date and time and the copy; an empty list keeps the card hidden.
void DiagnosticsScreen::readRecoveries() {
    ui::runFor<std::vector<OutboxRecovery>>(
        this, outbox().recoveries(), [this](std::vector<OutboxRecovery> list) {
            QStringList lines;
            // The three values go into one arg call, which fills all the markers in a single pass.
            // Chained calls would scan the inserted text again, and a percent sign followed by a
            // digit in it could be replaced by mistake.
            for (const OutboxRecovery& r : list)
                lines.append(QStringLiteral("%1 (%2, copia %3)")
                                 .arg(damageNotice(r),
                                      QDateTime::fromMSecsSinceEpoch(r.at).toLocalTime().toString(
                                          QStringLiteral("dd/MM/yyyy HH:mm")),
                                      r.copy));
            m_damageCard->setVisible(!lines.isEmpty());
            m_damageText->setText(lines.join(QLatin1Char('\n')));
            m_damageText->setAccessibleName(m_damageText->text());
            m_damageCard->setAccessibleName(m_damageText->text());
        });
}

// Tests the card's own hidden flag, so the answer doesn't depend on the window being shown. Until
// the recoveries have been read it is nullopt.
std::optional<QString> DiagnosticsScreen::damageText() const {
    if (m_damageCard->isHidden())
        return std::nullopt;
    return m_damageText->text();
}

QWidget* DiagnosticsScreen::buildTimeoutCard() {
    QVBoxLayout* timeoutBody = nullptr;
    auto* timeoutCard = titledCard(this, &timeoutBody);
    timeoutCard->setObjectName(QStringLiteral("timeoutCard"));
    auto* timeoutTitle =
        ui::textLabel(QStringLiteral("Tiempo de espera del chequeo de salud"), "heading", timeoutCard);
    timeoutBody->addWidget(timeoutTitle);
    auto* timeoutLabel =
        ui::textLabel(QStringLiteral("Milisegundos (mayor en conexiones lentas; vacío = %1 por defecto)")
                          .arg(settings::kHealthTimeoutDefaultMs),
                      "muted", timeoutCard);
    timeoutBody->addWidget(timeoutLabel);
    auto* timeoutRow = new QHBoxLayout();
    timeoutRow->setSpacing(12);
    m_timeout = new ui::Input(QString::number(settings::kHealthTimeoutDefaultMs), QString(), timeoutCard);
    m_timeout->setObjectName(QStringLiteral("healthTimeout"));
    m_timeout->setAccessibleName(timeoutLabel->text());
    // Only a hint for on-screen keyboards. It doesn't stop other characters from being typed or
    // pasted, so saveTimeout still checks the text.
    m_timeout->setInputMethodHints(Qt::ImhDigitsOnly);
    m_timeout->setMaximumWidth(260);
    timeoutLabel->setBuddy(m_timeout);
    timeoutRow->addWidget(m_timeout);
    m_save = new ui::Button(QStringLiteral("Guardar"), QStringLiteral("primary"), QStringLiteral("md"),
                            timeoutCard);
    m_save->setObjectName(QStringLiteral("saveTimeout"));
    timeoutRow->addWidget(m_save);
    timeoutRow->addStretch(1);
    timeoutBody->addLayout(timeoutRow);
    return timeoutCard;
}

// The empty text and the list take the same place in the card; refreshLog shows one of them,
// depending on whether there are entries.
QWidget* DiagnosticsScreen::buildLogCard() {
    QVBoxLayout* logBody = nullptr;
    auto* logCard = titledCard(this, &logBody);
    logCard->setObjectName(QStringLiteral("logCard"));
    auto* logHeader = new QHBoxLayout();
    m_logTitle = ui::textLabel(QString(), "heading", logCard);
    m_logTitle->setObjectName(QStringLiteral("logTitle"));
    logHeader->addWidget(m_logTitle, 1);
    m_clear =
        new ui::Button(QStringLiteral("Limpiar"), QStringLiteral("link"), QStringLiteral("sm"), logCard);
    m_clear->setObjectName(QStringLiteral("clearLog"));
    logHeader->addWidget(m_clear);
    logBody->addLayout(logHeader);
    m_logEmpty = ui::textLabel(QStringLiteral("Sin eventos registrados."), "muted", logCard);
    m_logEmpty->setObjectName(QStringLiteral("logEmpty"));
    logBody->addWidget(m_logEmpty);
    // One item per entry, so each line is its own element for a screen reader.
    m_log = new QListWidget(logCard);
    m_log->setObjectName(QStringLiteral("logList"));
    m_log->setAccessibleName(QStringLiteral("Registro de eventos"));
    m_log->setSelectionMode(QAbstractItemView::NoSelection);
    // Nothing can be selected, but the list still takes focus by click or Tab, so it can be
    // scrolled from the keyboard.
    m_log->setFocusPolicy(Qt::StrongFocus);
    m_log->setWordWrap(true);
    m_log->setTextElideMode(Qt::ElideNone);
    // Long lines wrap and are never cut short, so there is nothing to scroll sideways to.
    m_log->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_log->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Lays the items out again when the width changes, because a wrapped line's height depends on
    // it.
    m_log->setResizeMode(QListView::Adjust);
    QFont mono(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::Monospace);
    // The size is repeated in the style sheet, which wins over setFont for the text. This font
    // also gives the line height for the fixed height below, so the two sizes must be changed
    // together.
    mono.setPixelSize(12);
    m_log->setFont(mono);
    m_log->setStyleSheet(
        QStringLiteral(
            "QListWidget { border: 1px solid %1; border-radius: 10px; background: %2; padding: 6px;"
            " font-family: \"DejaVu Sans Mono\", \"Liberation Mono\", monospace; font-size: 12px; }"
            " QListWidget::item { padding: 1px 0; }")
            .arg(ui::css(ui::palette::border), ui::css(ui::palette::surfaceRaised)));
    // The view does not take ownership of a delegate; making the list its parent ties their
    // lifetimes together.
    m_log->setItemDelegate(new LogLineDelegate(m_log));
    m_log->setFixedHeight(QFontMetrics(mono).lineSpacing() * 20 + 20); // about twenty lines
    logBody->addWidget(m_log);
    return logCard;
}

// Each connection names the screen as its context, so Qt drops it when the screen is destroyed.
// That matters most for the two stores, whose signals are not tied to this widget.
void DiagnosticsScreen::connectControls() {
    connect(m_check, &QPushButton::clicked, this, [] { useConnectivity().check(); });
    // The runtime is looked up at each click and not remembered from when the screen was built.
    connect(m_sync, &QPushButton::clicked, this, [] { startSyncPass(Runtime::current()); });
    connect(m_printer, &QPushButton::clicked, this, &DiagnosticsScreen::testPrinter);
    connect(m_save, &QPushButton::clicked, this, &DiagnosticsScreen::saveTimeout);
    connect(m_timeout, &QLineEdit::returnPressed, this, &DiagnosticsScreen::saveTimeout);
    connect(m_clear, &QPushButton::clicked, this, [] { logger().clear(); });
    connect(&useConnectivity(), &ConnectivityStore::changed, this, &DiagnosticsScreen::refreshServer);
    connect(&useSync(), &SyncStore::changed, this, &DiagnosticsScreen::refreshQueue);
}

void DiagnosticsScreen::startWatching() {
    // On opening: the log as it is and every change from now on, a fresh count of the outbox,
    // and the stored time-out.
    m_entries = logger().entries();
    // The callback captures this, and what subscribe returns is the function that ends the
    // subscription. It has to be kept for the destructor.
    m_unsubscribe = logger().subscribe([this](const QList<LogEntry>& entries) {
        m_entries = entries;
        refreshLog();
    });
    refreshSyncCount();
    // Only a number replaces the field's text; with nothing usable stored the field stays as it
    // was built. Fifteen significant digits in 'g' format write 2500 as "2500", not in exponent
    // form, and keep a fraction such as 1500.5.
    ui::runFor<json::value>(this, secureStore().stored(settings::healthTimeoutMs),
                            [this](json::value stored) {
                                if (stored.is_number())
                                    m_timeout->setText(QString::number(stored.to_number<double>(), 'g', 15));
                            });
    // Signals and the log callback report later changes only, so the current state is drawn once
    // by hand.
    refreshServer();
    refreshQueue();
    refreshLog();
    readRecoveries();
}

// Qt removes signal connections by itself, but not this plain callback. Left in place, the next
// log entry would call into a destroyed screen.
DiagnosticsScreen::~DiagnosticsScreen() {
    if (m_unsubscribe)
        m_unsubscribe();
}

// Only Online gets the connected icon in green. Offline and a check still under way share the
// other icon, so the text is what tells those two apart.
void DiagnosticsScreen::refreshServer() {
    const ConnectivityStore& c = useConnectivity();
    const ServerState state = c.server();
    m_serverState->setText(state == ServerState::Online    ? QStringLiteral("En línea")
                           : state == ServerState::Offline ? QStringLiteral("Sin conexión")
                                                           : QStringLiteral("Comprobando…"));
    // An accessible name set once does not follow the label's text, so it is copied again after
    // each change.
    m_serverState->setAccessibleName(m_serverState->text());
    ui::setIcon(m_serverIcon,
                state == ServerState::Online ? QStringLiteral("lan-connect")
                                             : QStringLiteral("lan-disconnect"),
                state == ServerState::Online ? ui::palette::success : ui::palette::danger);
    // A dash stands for a server that has not been checked yet.
    m_lastCheck->setText(QStringLiteral("Último chequeo %1")
                             .arg(c.lastCheck() ? timeOfDay(*c.lastCheck()) : QStringLiteral("—")));
}

// A running pass takes precedence over the count: with 3 pending while syncing, the card shows 3
// and "Sincronizando…", and the button is disabled. It is enabled only when no pass is running and
// something waits, so a click can't start a second pass or an empty one.
void DiagnosticsScreen::refreshQueue() {
    const SyncStore& s = useSync();
    m_pending->setText(QString::number(s.pending()));
    m_pending->setAccessibleName(m_pending->text());
    m_queueState->setText(s.syncing()        ? QStringLiteral("Sincronizando…")
                          : s.pending() != 0 ? QStringLiteral("Pendiente de enviar")
                                             : QStringLiteral("Al día"));
    m_sync->setEnabled(!s.syncing() && s.pending() != 0);
    const bool hasError = s.lastError().has_value();
    m_errorCard->setVisible(hasError);
    // The error is dereferenced only when there is one. Otherwise the old text stays in the hidden
    // card, which is why lastErrorText checks visibility first.
    if (hasError) {
        m_errorText->setText(QStringLiteral("Último error de sync: %1").arg(*s.lastError()));
        m_errorCard->setAccessibleName(m_errorText->text());
    }
}

// Entries are held oldest first, but the list shows the newest at the top. With rows 7, 6, 5, 4
// and entries 6 to 9, the rows 4 and 5 are dropped from the bottom, 7 is the newest shown, and 8
// and then 9 go in at the top, giving 9, 8, 7, 6. This depends on ids rising with every entry.
void DiagnosticsScreen::refreshLog() {
    m_logTitle->setText(QStringLiteral("Registro de eventos (%1)").arg(m_entries.size()));
    m_logEmpty->setVisible(m_entries.isEmpty());
    m_log->setVisible(!m_entries.isEmpty());
    // Entries only ever arrive at the end and leave from the start (or all at once), so the list
    // is updated in place: items already shown keep their place, scroll position and identity.
    const qint64 oldest = m_entries.isEmpty() ? std::numeric_limits<qint64>::max() : m_entries.first().id;
    // takeItem only detaches the item and passes ownership to the caller, so it must be deleted
    // here.
    while (m_log->count() > 0 && m_log->item(m_log->count() - 1)->data(Qt::UserRole).toLongLong() < oldest)
        delete m_log->takeItem(m_log->count() - 1);
    // Row 0 is the newest. In an empty list 0 is used, so every entry with an id above 0 is added.
    const qint64 newestShown = m_log->count() > 0 ? m_log->item(0)->data(Qt::UserRole).toLongLong() : 0;
    for (const LogEntry& e : m_entries) {
        if (e.id <= newestShown)
            continue;
        auto* item = new QListWidgetItem(plainLine(e));
        item->setData(Qt::UserRole, e.id);
        item->setForeground(levelColor(e.level));
        item->setData(kLevelRole, static_cast<int>(e.level));
        // Leaves out the selectable and editable flags, so a line can be read but not picked or
        // changed.
        item->setFlags(Qt::ItemIsEnabled);
        m_log->insertItem(0, item);
    }
}

// Returns the lines in display order, newest first, as plain text without the delegate's
// colouring.
QStringList DiagnosticsScreen::logLines() const {
    QStringList out;
    for (int row = 0; row < m_log->count(); ++row)
        out.append(m_log->item(row)->text());
    return out;
}

QString DiagnosticsScreen::logTitle() const {
    return m_logTitle->text();
}
QString DiagnosticsScreen::serverText() const {
    return m_serverState->text();
}
QString DiagnosticsScreen::lastCheckText() const {
    return m_lastCheck->text();
}
QString DiagnosticsScreen::queueText() const {
    return m_queueState->text();
}
QString DiagnosticsScreen::printerText() const {
    return m_printerState->text();
}
// Visibility is taken relative to the screen, so an error is reported even while the page itself
// is not showing.
std::optional<QString> DiagnosticsScreen::lastErrorText() const {
    return m_errorCard->isVisibleTo(this) ? std::optional<QString>(m_errorText->text()) : std::nullopt;
}

// The button stays in its loading state until the answer or a failure arrives, and both end in
// show, so it is released either way.
void DiagnosticsScreen::testPrinter() {
    m_printer->setLoading(true);
    // The callbacks run after this method has returned, so they hold their own copies of show; a
    // reference to the local would dangle.
    auto show = [this](PrinterResult result) {
        m_printer->setLoading(false);
        m_printerResult = result;
        m_printerState->setText(result == PrinterResult::Ok     ? QStringLiteral("Disponible")
                                : result == PrinterResult::None ? QStringLiteral("No detectada")
                                                                : QStringLiteral("—"));
        m_printerState->setAccessibleName(m_printerState->text());
    };
    ui::runFor<json::value>(
        this, Runtime::current().host().commands().invoke("printer_available"),
        [show](json::value answer) {
            // Only a true boolean counts as available. False, any other kind of answer and a
            // failed call all end as "No detectada".
            show(answer.is_bool() && answer.get_bool() ? PrinterResult::Ok : PrinterResult::None);
        },
        [show](std::exception_ptr) { show(PrinterResult::None); });
}

void DiagnosticsScreen::saveTimeout() {
    bool ok = false;
    // Surrounding spaces are dropped, and the number is read in C notation whatever the system's
    // language: "2500" and "2.5e3" both give 2500, while "2,500" is refused. The parser also takes
    // "inf" and "nan", which is why the test below asks for a finite value.
    const double ms = m_timeout->text().trimmed().toDouble(&ok);
    // Only a finite number above zero is stored; anything else is ignored without a word.
    if (!ok || !std::isfinite(ms) || ms <= 0)
        return;
    // The value is stored as a double, which is the form startWatching reads back into the field
    // the next time the screen opens.
    ui::runFor(this, secureStore().write(settings::healthTimeoutMs, ms));
}

} // namespace vdr
