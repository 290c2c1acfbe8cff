/*
 * Drives the whole program with mouse and key events, as a person would, against one simulator
 * process that the suite's tests share. SetUp() sets the timings and resets the simulator, then
 * makes a TestClient, and start() boots that client and builds the App on it. Closing runs the
 * other way: stop() settles the work in flight and destroys the App before its client is replaced
 * or dropped. restart() and useDevice() change m_devices only between a stop() and a start(). The
 * interaction helpers wait for a visible widget, act on it, and return false when it does not
 * show.
 */
#include "support/pos_fixture.h"

#include "app/bootstrap.h"
#include "components/ui/action_list.h"
#include "components/ui/theme.h"
#include "core/modules/registry.h"
#include "core/router.h"
#include "features/pos/pos_sale.h"
#include "features/pos/product_grid.h"
#include "lib/clock.h"
#include "lib/query/query_client.h"
#include "lib/runtime.h"
#include "support/settle.h"

#include <QComboBox>
#include <QLineEdit>

namespace vdr::test {

std::unique_ptr<ErpSimProcess> ProgramTest::s_sim;

namespace {

bool saysText(QAbstractButton* b, const QString& text) {
    return b->text() == text || b->accessibleName() == text;
}

} // namespace

// Best effort: the result of the wait is dropped, so a fetch still running after `ms` fails
// nothing here and settleClient() runs regardless.
void settleProgram(int ms) {
    if (!Runtime::exists())
        return;
    (void)QTest::qWaitFor(
        [] {
            // Starts as false on each poll, and one fetching query is enough to keep the wait
            // going.
            bool fetching = false;
            queryClient().forEach(
                [&fetching](const QueryKey&, const QueryState& s) { fetching |= s.isFetching; });
            return !fetching;
        },
        ms);
    settleClient();
}

void ProgramTest::SetUpTestSuite() {
    s_sim = std::make_unique<ErpSimProcess>();
}

void ProgramTest::TearDownTestSuite() {
    s_sim.reset();
}

// The timings are in place before the client and the App exist, so both run with the test values
// from their first request.
void ProgramTest::SetUp() {
    // No periodic probe or sync pass during a test: what reaches the server is what a person does.
    timings().connectivityPollMs = 600000;
    timings().syncPollMs = 600000;
    timings().healthTimeoutMs = 1500;
    // Three timeouts in a row take 12000 ms, which still fits in one helper's wait of 15000 ms.
    timings().requestTimeoutMs = 4000;
    timings().retryBackoffMs = 10;
    timings().queryPersistDelayMs = 50;
    // The process has served the suite's earlier tests, so their data goes before this test's
    // client connects.
    s_sim->reset();
    ui::installTheme(*qApp);
    ui::setAnimationsEnabled(false);
    m_device = 0;
    m_devices.push_back(std::make_unique<TestClient>(s_sim->origin()));
    m_devices.back()->useTestOrigin();
    start();
}

void ProgramTest::TearDown() {
    // Must come first: settling and closing the App need the current client.
    stop();
    // Dropped from the back, which fixes the order of destruction. Slots that useDevice() left
    // empty are simply removed.
    while (!m_devices.empty())
        m_devices.pop_back();
    // The clock, timings and animation switch outlive the clients, so they are put back here or
    // the next test in the process would inherit them.
    clock::setForTesting({});
    timings() = Timings{};
    ui::setAnimationsEnabled(true);
    if (s_sim)
        s_sim->clearFaults();
}

void ProgramTest::start() {
    bootClient();
    m_app = std::make_unique<App>();
    m_app->resize(1280, 832);
    m_app->show();
    // Either one counts: a fresh device stops at the login screen, while a device with a stored
    // session may go straight to the shell. A timeout records a failure but does not end the test.
    if (!QTest::qWaitFor([this] { return m_app->loginScreen() || m_app->shell(); }, kWaitMs))
        ADD_FAILURE() << "the program showed neither the login screen nor the shell";
}

void ProgramTest::stop() {
    // Requests and database work in flight land before their services go away.
    settleProgram();
    m_app.reset();
    // Plain requests of the screens just closed (not queries: the checkout's payment methods and
    // terminals) may still be failing and retrying against a server that is down; their retries
    // need this client's services, so they end before the client goes.
    QTest::qWait(kRequestGraceMs);
    // Fetches still running after the grace period get a second chance to land, now with no App on
    // show.
    settleProgram();
}

// The steps stop at the first one that fails. typeInto() and clickButton() have already recorded
// why, so nothing is added here.
bool ProgramTest::signIn(const char* user, const char* password) {
    if (!typeInto(QStringLiteral("Usuario"), QString::fromUtf8(user)) ||
        !typeInto(QStringLiteral("Contraseña"), QString::fromUtf8(password)) ||
        !clickButton(QStringLiteral("Iniciar sesión")))
        return false;
    const bool in = QTest::qWaitFor([this] { return shell() && shell()->isVisible(); }, kWaitMs);
    if (!in)
        ADD_FAILURE() << "signing in as " << user << " did not show the shell";
    return in;
}

bool ProgramTest::openModule(const QString& path) {
    if (!shell()) {
        ADD_FAILURE() << "nobody is signed in";
        return false;
    }
    // This holds for "/pos" too: called from the sale screen, it leaves the point of sale and
    // enters it again.
    if (shell()->isPosLayout() && !clickButton(QStringLiteral("Salir del POS")))
        return false;
    // The sidebar link is found by module id, not by path. A path that no module has leaves the id
    // empty, and the search is then for "nav-" alone.
    QString id;
    for (const AppModule& module : getModules())
        if (module.path == path)
            id = module.id;
    auto* link = waitForWidget<QAbstractButton>(QStringLiteral("nav-") + id);
    if (!link)
        return false;
    QTest::mouseClick(link, Qt::LeftButton);
    // The click alone proves nothing; the module counts as open once the shell reports its id.
    const bool there = QTest::qWaitFor([&] { return shell()->currentModuleId() == id; }, kWaitMs);
    if (!there)
        ADD_FAILURE() << "module " << path.toStdString() << " did not open";
    return there;
}

bool ProgramTest::openRegister(const QString& locationName, const QString& floatText) {
    if (!openModule(QStringLiteral("/pos")))
        return false;
    // Here the button only shows that the gate is up, so it may still be disabled. clickButton()
    // below does insist on an enabled one, after the branch and float are filled in.
    if (!waitForWidget<QAbstractButton>(
            [](QAbstractButton* b) { return saysText(b, QStringLiteral("Abrir caja y vender")); }))
        return false;
    if (!choose(QStringLiteral("Sucursal"), locationName))
        return false;
    // With an empty float text the field keeps whatever the gate put there.
    if (!floatText.isEmpty() && !typeInto(QStringLiteral("0.00"), floatText))
        return false;
    if (!clickButton(QStringLiteral("Abrir caja y vender")))
        return false;
    return waitForWidget<PosSale>() != nullptr;
}

bool ProgramTest::clickButton(const QString& text, int ms) {
    // A disabled button is treated as not there yet, so the wait also covers a form that enables
    // its button late.
    auto* button = waitForWidget<QAbstractButton>(
        [&text](QAbstractButton* b) { return saysText(b, text) && b->isEnabled(); }, ms, text);
    if (!button)
        return false;
    QTest::mouseClick(button, Qt::LeftButton);
    return true;
}

bool ProgramTest::typeInto(const QString& placeholder, const QString& text, int ms) {
    auto* field = waitForWidget<QLineEdit>(
        [&placeholder](QLineEdit* f) { return f->placeholderText() == placeholder && f->isEnabled(); }, ms,
        placeholder);
    if (!field)
        return false;
    // Clearing and typing go through key events rather than setText(), so the field emits
    // textEdited as it does for a person. An empty `text` just clears the field.
    QTest::mouseClick(field, Qt::LeftButton);
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
    return true;
}

bool ProgramTest::choose(const QString& name, const QString& itemText, int ms) {
    auto* box = waitForWidget<QComboBox>([&](QComboBox* c) { return c->accessibleName() == name; }, ms, name);
    if (!box)
        return false;
    // findText() matches the whole label, case included. Only the box is waited for, so its
    // entries must be loaded by the time it shows.
    const int index = box->findText(itemText);
    if (index < 0) {
        ADD_FAILURE() << "no entry " << itemText.toStdString() << " in " << name.toStdString();
        return false;
    }
    // As a pick from the list does (the accessibility layer sets the index the same way).
    box->setFocus(Qt::MouseFocusReason);
    box->setCurrentIndex(index);
    return true;
}

bool ProgramTest::scan(const QString& code, int ms) {
    const QString placeholder = QStringLiteral("Buscar producto o escanear código…");
    if (!typeInto(placeholder, code, ms))
        return false;
    // Looked up again because handling the typed keys may have replaced the field. The placeholder
    // property still matches while the field holds text.
    auto* field =
        waitForWidget<QLineEdit>([&](QLineEdit* f) { return f->placeholderText() == placeholder; }, ms);
    if (!field)
        return false;
    QTest::keyClick(field, Qt::Key_Return);
    return true;
}

bool ProgramTest::tapTile(const QString& name, int ms) {
    // The spelled-out empty function picks the overload that takes a test rather than an object
    // name, and with no test the first visible grid is taken.
    auto* grid = waitForWidget<ProductGridView>(std::function<bool(ProductGridView*)>{}, ms);
    if (!grid)
        return false;
    QModelIndex tile;
    const bool shown = QTest::qWaitFor(
        [&] {
            // The model and its rows are read afresh on each poll, since products can arrive while
            // waiting.
            QAbstractItemModel* model = grid->model();
            for (int row = 0; model && row < model->rowCount(); ++row)
                if (model->index(row, 0).data(ProductGridModel::NameRole).toString() == name) {
                    tile = model->index(row, 0);
                    return true;
                }
            return false;
        },
        ms);
    if (!shown) {
        ADD_FAILURE() << "no tile " << name.toStdString();
        return false;
    }
    // Scrolling comes before visualRect(), whose result depends on the scroll position and is in
    // viewport coordinates, hence the click on the viewport.
    grid->scrollTo(tile);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(tile).center());
    return true;
}

bool ProgramTest::pressRowAction(ui::ActionList* list, const QString& rowText, const QString& actionName,
                                 int ms) {
    if (!list)
        return false;
    int row = -1;
    int action = -1;
    const bool found = QTest::qWaitFor(
        [&] {
            // A row that matches but lacks the enabled action is passed over. With rows "Café" and
            // "Café con leche", and "Cobrar" disabled on the first, the text "Café" gives row 1.
            for (int r = 0; list->model() && r < list->model()->rowCount(); ++r) {
                if (!list->rowName(r).contains(rowText))
                    continue;
                const ui::RowActions actions = list->actionsAt(r);
                for (int a = 0; a < actions.size(); ++a)
                    if (actions[a].spokenName() == actionName && actions[a].enabled) {
                        row = r;
                        action = a;
                        return true;
                    }
            }
            return false;
        },
        ms);
    if (!found) {
        ADD_FAILURE() << "no row " << rowText.toStdString() << " with " << actionName.toStdString();
        return false;
    }
    // The view lays its rows out later than scrollTo asks: a scroll made before that layout is
    // undone by it, so the row is scrolled to until its control really stands in the viewport.
    const QModelIndex index = list->model()->index(row, 0);
    QRect target;
    const bool inView = QTest::qWaitFor(
        [&] {
            list->scrollTo(index);
            QCoreApplication::processEvents();
            // Measured after the events have run, because a pending layout may just have moved the
            // row. The whole control must lie inside the viewport, and a null rectangle never
            // does.
            target = list->actionRect(row, action);
            return list->viewport()->rect().contains(target);
        },
        ms);
    if (!inView) {
        ADD_FAILURE() << "the row " << rowText.toStdString() << " never scrolled into view";
        return false;
    }
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, target.center());
    return true;
}

void ProgramTest::restart() {
    stop();
    // The new client is built from the old one while that still exists; the assignment below then
    // destroys the old one.
    auto next = std::make_unique<TestClient>(*m_devices[m_device], true);
    m_devices[m_device] = std::move(next);
    start();
}

void ProgramTest::useDevice(int index) {
    stop();
    m_device = index;
    // A slot can exist and still be empty. With only device 0, useDevice(2) resizes to 3 and
    // leaves slot 1 null; a later useDevice(1) then takes the else branch, where max(3, 2) keeps
    // the size. The index must not be negative.
    if (index < int(m_devices.size()) && m_devices[index]) {
        auto next = std::make_unique<TestClient>(*m_devices[index], true);
        m_devices[index] = std::move(next);
    } else {
        m_devices.resize(std::max<std::size_t>(m_devices.size(), std::size_t(index) + 1));
        m_devices[index] = std::make_unique<TestClient>(s_sim->origin());
        m_devices[index]->useTestOrigin();
    }
    start();
}

} // namespace vdr::test
