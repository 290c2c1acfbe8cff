/*
 * Tests the shared screen pieces in a real window: a list with loading, error, empty and row
 * states, a dialog that runs a write, an amount field, a page header and a CSV export button.
 * Network answers come from a Script: the test queues outcomes, the widget's call parks on the
 * Gate, and release() lets it go on, so the test can look at the state in between. An outcome must
 * be queued before its call is released. The write tests share one dialog setup and compare the
 * keys the Script recorded to tell a retry from a new submission.
 */
#include "components/ui/action_list.h"
#include "components/ui/amount_input.h"
#include "components/ui/async_list_view.h"
#include "components/ui/button.h"
#include "components/ui/csv_export_button.h"
#include "components/ui/error_state.h"
#include "components/ui/input.h"
#include "components/ui/modal.h"
#include "components/ui/page_header.h"
#include "components/ui/theme.h"
#include "components/ui/write_dialog.h"
#include "hooks/use_query.h"
#include "lib/errors.h"
#include "lib/json_util.h"
#include "support/wait_until.h"

#include <QAccessible>
#include <QCoro/QCoroSignal>
#include <QFile>
#include <QLabel>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>
#include <deque>
#include <gtest/gtest.h>

using namespace vdr;
using namespace vdr::ui;

namespace {

// Animations are off so that opening and closing take effect without waiting for a transition. The
// switch is global, so TearDown turns it back on for the tests that run after this one.
struct KitWindow : ::testing::Test {
    QWidget window;
    void SetUp() override {
        installTheme(*qApp);
        setAnimationsEnabled(false);
        window.resize(1000, 700);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    void TearDown() override { setAnimationsEnabled(true); }
};

// Lets a test decide when an answer arrives. A plain signal on purpose: QCoro cannot await a
// private one (QTimer::timeout). A release before anyone waits is kept for the next wait.
class Gate : public QObject {
    Q_OBJECT
public:
    // With a call waiting, the signal wakes it. Otherwise the release is counted and scripted()
    // uses it up without suspending, so the test may call release() before or after the request
    // gets there.
    void release() {
        if (waiting)
            Q_EMIT opened();
        else
            ++banked;
    }
    int banked = 0;
    // One flag for the whole gate, so it serves one waiting call at a time.
    bool waiting = false;
Q_SIGNALS:
    void opened();
};

// A server the test answers by hand: each call waits for release(), then gives the next outcome.
struct Script {
    Gate gate;
    // Functions instead of plain values, because an outcome may also be an exception that has to
    // be thrown inside the coroutine.
    std::deque<std::function<json::value()>> outcomes;
    // One entry per call, in call order, so keys[0] and keys[1] are the first attempt and the one
    // after it.
    std::vector<std::string> keys;
    int calls = 0;

    void answer(json::value v) {
        outcomes.push_back([v] { return v; });
    }
    // Keeps the error's own type, so that code catching ApiError or OfflineError sees the real
    // class.
    template <typename E> void fail(E error) {
        outcomes.push_back([error]() -> json::value { throw error; });
    }
    void release() { gate.release(); }
};

// The key is taken by value so that it belongs to the coroutine. A QCoro task runs at once up to
// its first suspension, so the key and the call count are recorded before the caller gets the task
// back.
QCoro::Task<json::value> scripted(Script* s, std::string key) {
    s->keys.push_back(std::move(key));
    ++s->calls;
    if (s->gate.banked > 0) {
        --s->gate.banked;
    } else {
        // Must be set before suspending: release() reads it to choose between waking this call and
        // banking the release.
        s->gate.waiting = true;
        // The time limit keeps a forgotten release() from hanging the run. After ten seconds the
        // call goes on as if it had been released.
        co_await qCoro(&s->gate, &Gate::opened, std::chrono::seconds(10));
        s->gate.waiting = false;
    }
    // Taken out of the queue before it runs, so an outcome that throws is still used up and the
    // next call gets the next one. The queue must not be empty here.
    auto next = s->outcomes.front();
    s->outcomes.pop_front();
    co_return next();
}

QCoro::Task<json::value> scriptedRead(Script* s) {
    return scripted(s, {});
}

// The model belongs to the parent and the items to the model, so tests delete neither.
QStandardItemModel* rowsModel(QObject* parent, const QStringList& titles) {
    auto* model = new QStandardItemModel(parent);
    for (const QString& t : titles)
        model->appendRow(new QStandardItem(t));
    return model;
}

} // namespace

// --- the list's states ---------------------------------------------------------------------------

TEST_F(KitWindow, ListShowsLoadingErrorEmptyAndRowsAsItsOwnerSays) {
    auto* list = new AsyncListView(&window);
    list->resize(600, 400);
    list->show();
    auto* model = rowsModel(list, {});
    list->setModel(model);
    list->setEmptyText(QStringLiteral("No hay ventas en este periodo."));
    EXPECT_EQ(list->state(), AsyncListView::State::Loading);

    int retries = 0;
    QObject::connect(list, &AsyncListView::retryRequested, [&] { ++retries; });
    // Errors are passed as exception pointers, and the list itself turns the exception's type into
    // the text a person reads.
    list->showError(std::make_exception_ptr(OfflineError()));
    EXPECT_EQ(list->errorMessage(), QStringLiteral("Sin conexión. Verifica tu internet."));
    ASSERT_TRUE(list->errorCard()->retryButton());
    EXPECT_EQ(list->errorCard()->retryButton()->accessibleName(), QStringLiteral("Reintentar"));
    QTest::mouseClick(list->errorCard()->retryButton(), Qt::LeftButton);
    EXPECT_EQ(retries, 1);

    // The owner only says that the data is there; the row count decides between Empty and Rows.
    // The model has none yet, so this gives Empty.
    list->showRows();
    EXPECT_EQ(list->state(), AsyncListView::State::Empty);
    EXPECT_TRUE(list->emptyLabel()->isVisible());
    EXPECT_EQ(list->emptyLabel()->accessibleName(), QStringLiteral("No hay ventas en este periodo."));

    // Rows arriving switch the empty text to the rows, and their names reach the accessibility tree.
    model->appendRow(new QStandardItem(QStringLiteral("Venta 1001")));
    EXPECT_EQ(list->state(), AsyncListView::State::Rows);
    ASSERT_TRUE(list->list());
    EXPECT_TRUE(list->list()->isVisible());
    QAccessibleInterface* row = list->list()->accessibleRow(0);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->text(QAccessible::Name), QStringLiteral("Venta 1001"));
    // Removing the rows brings the empty text back without another showRows() call.
    model->clear();
    EXPECT_EQ(list->state(), AsyncListView::State::Empty);
}

TEST_F(KitWindow, ListFollowsAQueryAndRetriesFromTheErrorCard) {
    QueryDefaults defaults;
    // Without automatic retries the single queued failure reaches the list, and the second outcome
    // is left for the press on the retry button.
    defaults.retry = 0;
    QueryClient client(defaults);
    Script server;
    server.fail(ApiError(500, "caído"));
    server.answer(*parseJson(R"(["A","B"])"));

    auto* list = new AsyncListView(&window);
    list->show();
    auto* model = rowsModel(list, {});
    list->setModel(model);
    int fills = 0;
    auto* query = new QueryObserver(client, list);
    // The fill function clears the model first, so a later read replaces the rows instead of
    // adding to them.
    list->bind(query, [&](const json::value& data) {
        ++fills;
        model->clear();
        for (const json::value& v : data.get_array())
            model->appendRow(new QStandardItem(toQString(v.get_string())));
    });
    // The query is set after bind(), so the list follows it from its first loading state. The call
    // then parks on the gate, which is why Loading can be checked without a race.
    query->setQuery(json::array{"kit-test"}, [&] { return scriptedRead(&server); });
    EXPECT_EQ(list->state(), AsyncListView::State::Loading);

    server.release();
    VDR_WAIT_EQ(list->state(), AsyncListView::State::Error);
    EXPECT_EQ(list->errorMessage(), QStringLiteral("Error del servidor (HTTP 500: caído)."));

    QTest::mouseClick(list->errorCard()->retryButton(), Qt::LeftButton);
    // The second call is parked on the gate again, so the list can be seen going back to Loading
    // instead of keeping the old error on screen.
    VDR_WAIT_EQ(server.calls, 2);
    EXPECT_EQ(list->state(), AsyncListView::State::Loading);
    server.release();
    VDR_WAIT_EQ(list->state(), AsyncListView::State::Rows);
    EXPECT_EQ(model->rowCount(), 2);
    // One fill for two calls: the failed read never reached the fill function.
    EXPECT_EQ(fills, 1);
}

// --- the write runner ----------------------------------------------------------------------------

namespace {

// Adds to the window a dialog with one text field whose write goes to the Script. Tests use
// open(), press() and release(), and count successes in saved.
struct WriteDialogTest : KitWindow {
    Script server;
    WriteDialog* dialog = nullptr;
    // Each opening can build a new field, so this is assigned by the form function. As a QPointer
    // it turns null when the field is destroyed, instead of dangling.
    QPointer<Input> name;
    int saved = 0;

    void SetUp() override {
        // The base part comes first: it shows the window that the dialog is placed in.
        KitWindow::SetUp();
        dialog = new WriteDialog(&window, QStringLiteral("Agregar gasto"), QStringLiteral("Guardar"));
        dialog->setForm([this] {
            name = new Input(QStringLiteral("Descripción"));
            return name.data();
        });
        // The dialog makes the key and hands it to the write. NeedsId::Yes makes an answer without
        // an id count as a failure, and the last text is the line shown when the failure brings no
        // text of its own.
        dialog->setWrite([this](std::string key) { return scripted(&server, std::move(key)); }, NeedsId::Yes,
                         QStringLiteral("No se pudo guardar el gasto."));
        QObject::connect(dialog, &WriteDialog::saved, [this] { ++saved; });
    }
    void press() { QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton); }
};

} // namespace

TEST_F(WriteDialogTest, WhileRunningCloseRequestsAndSecondPressesAreIgnored) {
    dialog->open();
    ASSERT_TRUE(dialog->isOpen());
    EXPECT_EQ(dialog->modal().panel()->accessibleName(), QStringLiteral("Agregar gasto"));
    EXPECT_EQ(dialog->confirmButton()->accessibleName(), QStringLiteral("Guardar"));
    EXPECT_EQ(name->accessibleName(), QStringLiteral("Descripción"));
    name->setText(QStringLiteral("Luz"));
    press();
    ASSERT_TRUE(dialog->isBusy());
    EXPECT_FALSE(dialog->confirmButton()->isEnabled());
    EXPECT_FALSE(dialog->cancelButton()->isEnabled());

    // Two more ways to start the write, then three ways to leave. All must do nothing while it
    // runs, or the record could be sent twice or its result lost with the dialog.
    press();
    dialog->submit();
    Q_EMIT dialog->modal().closeRequested(); // the cross or a click outside
    QTest::keyClick(dialog->modal().panel(), Qt::Key_Escape);
    dialog->close();
    EXPECT_TRUE(dialog->isOpen());
    EXPECT_EQ(server.calls, 1);

    // The call has been parked since the first press, so its answer can be queued this late, as
    // long as that happens before release().
    server.answer(*parseJson(R"({"id":7})"));
    server.release();
    VDR_WAIT_EQ(saved, 1);
    EXPECT_FALSE(dialog->isOpen());
    EXPECT_EQ(dialog->lastAnswer().id, 7);
}

TEST_F(WriteDialogTest, AFailureKeepsWhatWasTypedAndItsRetryReusesTheKey) {
    dialog->open();
    name->setText(QStringLiteral("Alquiler de diciembre"));
    server.fail(OfflineError());
    press();
    server.release();
    // press() makes the dialog busy before it returns, as the test above checks, so this wait
    // cannot pass before the answer has been handled.
    VDR_WAIT_EQ(dialog->isBusy(), false);
    EXPECT_TRUE(dialog->isOpen());
    // A pointer that is still set shows that the field itself survived the failure, so the text
    // below is what was typed and not a refilled copy.
    ASSERT_TRUE(name);
    EXPECT_EQ(name->text(), QStringLiteral("Alquiler de diciembre"));
    EXPECT_TRUE(name->isEnabled());
    EXPECT_TRUE(dialog->errorLabel()->isVisible());
    // An offline error shows the dialog's own line. The list above words the same error
    // differently.
    EXPECT_EQ(dialog->errorLabel()->text(), QStringLiteral("No se pudo guardar el gasto."));
    EXPECT_EQ(saved, 0);

    server.answer(*parseJson(R"({"id":8})"));
    press();
    EXPECT_TRUE(dialog->errorLine().isEmpty()); // a new attempt starts without the old line
    server.release();
    VDR_WAIT_EQ(saved, 1);
    ASSERT_EQ(server.keys.size(), 2u);
    EXPECT_FALSE(server.keys[0].empty());
    // Equal keys let a server recognise the retry as the same record, in case the first attempt
    // was stored and only its answer got lost.
    EXPECT_EQ(server.keys[0], server.keys[1]);

    // The next opening is a new submission.
    dialog->open();
    server.answer(*parseJson(R"({"id":9})"));
    press();
    server.release();
    VDR_WAIT_EQ(saved, 2);
    EXPECT_NE(server.keys[2], server.keys[0]);
}

TEST_F(WriteDialogTest, AKeyTiedToTheContentSurvivesReopeningAndChangesWithTheContent) {
    QString kept; // the owner's form, kept across openings
    dialog->setForm([this, &kept] {
        name = new Input(QStringLiteral("Descripción"));
        // Seeded before the signal is connected; from then on each edit is copied to kept, which
        // outlives the field.
        name->setText(kept);
        QObject::connect(name, &QLineEdit::textChanged, [&kept](const QString& t) { kept = t; });
        return name.data();
    });
    // Ties the key to this text: as long as the text is the same and has not been saved, closing
    // and opening again keeps the key.
    dialog->setKeyedContent([&kept] { return kept.toStdString(); });
    const auto failOnce = [this] {
        server.fail(OfflineError());
        press();
        server.release();
        VDR_WAIT_EQ(dialog->isBusy(), false);
    };
    dialog->open();
    name->setText(QStringLiteral("Luz"));
    failOnce();
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    dialog->open(); // the same expense sent again after closing
    failOnce();
    name->setText(QStringLiteral("Agua")); // another expense
    failOnce();
    server.answer(*parseJson(R"({"id":5})"));
    press();
    server.release();
    VDR_WAIT_EQ(saved, 1);
    dialog->open(); // after a success the same text is a new record
    server.answer(*parseJson(R"({"id":6})"));
    press();
    server.release();
    VDR_WAIT_EQ(saved, 2);
    // The five calls in order: Luz failed, Luz again after reopening, Agua failed, Agua saved,
    // Agua as a new record. So 0 equals 1, 2 equals 3, and the key changes between 1 and 2 with
    // the text and between 3 and 4 with the success.
    ASSERT_EQ(server.keys.size(), 5u);
    EXPECT_EQ(server.keys[0], server.keys[1]);
    EXPECT_NE(server.keys[1], server.keys[2]);
    EXPECT_EQ(server.keys[2], server.keys[3]);
    EXPECT_NE(server.keys[3], server.keys[4]);
}

TEST_F(WriteDialogTest, SuccessAnswersThatDoNotConfirmTheWriteAreFailures) {
    // All three bodies arrive as normal answers, not as thrown errors. The first carries its own
    // message, which is shown; the other two have none and fall back to the dialog's line.
    const std::vector<std::pair<const char*, QString>> cases{
        {R"([{"error":{"message":"Categoría inválida"}}])", QStringLiteral("Categoría inválida")},
        {R"({"ok":true})", QStringLiteral("No se pudo guardar el gasto.")}, // no id to go on with
        {R"("<html>Mantenimiento</html>")", QStringLiteral("No se pudo guardar el gasto.")},
    };
    dialog->open();
    // The dialog stays open across the cases, so each press is also a new attempt after a failure,
    // and its line must replace the one before.
    for (const auto& [body, line] : cases) {
        server.answer(*parseJson(body));
        press();
        server.release();
        VDR_WAIT_EQ(dialog->isBusy(), false);
        EXPECT_EQ(dialog->errorLabel()->text(), line) << body;
        EXPECT_TRUE(dialog->isOpen()) << body;
    }
    EXPECT_EQ(saved, 0);
}

TEST_F(WriteDialogTest, AStaleErrorLineIsGoneWhenTheDialogOpensAgain) {
    dialog->open();
    // Unlike the offline error, a refusal by the server with a message is shown in the server's
    // own words.
    server.fail(ApiError(422, "La descripción es obligatoria."));
    press();
    server.release();
    VDR_WAIT_EQ(dialog->errorLine(), QStringLiteral("La descripción es obligatoria."));
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    EXPECT_FALSE(dialog->isOpen());

    dialog->open();
    EXPECT_TRUE(dialog->errorLine().isEmpty());
    EXPECT_FALSE(dialog->errorLabel()->isVisible());
    EXPECT_TRUE(name->text().isEmpty()); // a new opening seeds a new form
}

TEST_F(WriteDialogTest, ValidationAndTheOwnersRuleStopAWriteBeforeItStarts) {
    // An empty string means valid; any other text stops the write and becomes the error line.
    dialog->setValidate(
        [this] { return name->text().isEmpty() ? QStringLiteral("Escribe una descripción.") : QString(); });
    dialog->open();
    press();
    EXPECT_EQ(server.calls, 0);
    EXPECT_EQ(dialog->errorLabel()->text(), QStringLiteral("Escribe una descripción."));
    // The text is now valid, so only the owner's rule is left to stop submit(), which does not go
    // through the disabled button.
    dialog->setCanConfirm(false);
    name->setText(QStringLiteral("Agua"));
    dialog->submit();
    EXPECT_FALSE(dialog->confirmButton()->isEnabled());
    EXPECT_EQ(server.calls, 0);
}

// --- fields, header, export ---------------------------------------------------------------------

TEST_F(KitWindow, AmountFieldTakesOnlyWhatTheStrictParserReads) {
    auto* amount = new AmountInput(QStringLiteral("Monto"), &window);
    amount->show();
    EXPECT_EQ(amount->field()->accessibleName(), QStringLiteral("Monto"));
    struct Case {
        const char* typed;
        std::optional<qint64> cents;
        bool hint;
    };
    // 1,250.5 reads as 1250.50, which is 125050 cents. 10.005 has three decimals and 12,5 has a
    // comma that groups no thousands, so both are refused instead of rounded or guessed. An empty
    // field has no value but is no mistake either, so it gets no hint.
    const std::vector<Case> cases{
        {"1,250.5", 125050, false}, {"10.005", std::nullopt, true}, {"12,5", std::nullopt, true},
        {"-3", std::nullopt, true}, {"", std::nullopt, false},      {" 7 ", 700, false},
        {"8.5", 850, false},
    };
    for (const Case& c : cases) {
        // keyClicks() types after whatever is there, so the previous case has to go first.
        amount->field()->clear();
        QTest::keyClicks(amount->field(), QString::fromUtf8(c.typed));
        EXPECT_EQ(amount->value() ? std::optional<qint64>(amount->value()->cents()) : std::nullopt, c.cents)
            << c.typed;
        EXPECT_EQ(amount->hintShown(), c.hint) << c.typed;
    }
    // The text drops zeros that say nothing: 15050 cents become 150.5 and 20000 become 200.
    amount->setValue(Money::fromCents(15050));
    EXPECT_EQ(amount->text(), QStringLiteral("150.5"));
    amount->setValue(Money::fromCents(20000));
    EXPECT_EQ(amount->text(), QStringLiteral("200"));
}

TEST_F(KitWindow, PageHeaderNamesEveryPartByItsText) {
    auto* header = new PageHeader(QStringLiteral("Ventas"), QStringLiteral("Historial de ventas"), &window);
    Button* action = header->addAction(QStringLiteral("Nueva venta"), QStringLiteral("accent"));
    header->show();
    EXPECT_EQ(header->findChild<QLabel*>(QStringLiteral("pageTitle"))->accessibleName(),
              QStringLiteral("Ventas"));
    EXPECT_EQ(action->accessibleName(), QStringLiteral("Nueva venta"));
    // An empty subtitle hides its label.
    header->setSubtitle({});
    EXPECT_FALSE(header->findChild<QLabel*>(QStringLiteral("pageSubtitle"))->isVisible());
}

TEST_F(KitWindow, ExportWritesTheChosenFileOrSaysWhyNot) {
    QTemporaryDir dir;
    QString chosen = dir.filePath(QStringLiteral("ventas"));
    // Stands in for the save dialog. It reads chosen by reference, so changing that variable
    // decides what the next click gets.
    CsvExportButton::setAskPath([&](QWidget*, const QString& suggested) {
        EXPECT_TRUE(suggested.startsWith(QStringLiteral("ventas-")));
        return chosen;
    });
    auto* button = new CsvExportButton(
        QStringLiteral("ventas"),
        [] {
            // The literal is split because a hex escape takes every hex digit that follows:
            // written together, the "a" would become part of \xBF. The three bytes are the UTF-8
            // byte order mark.
            return QByteArray("\xEF\xBB\xBF"
                              "a\r\n");
        },
        &window);
    button->show();
    EXPECT_EQ(button->accessibleName(), QStringLiteral("Exportar CSV"));
    QTest::mouseClick(button, Qt::LeftButton);
    // The chosen path had no extension; the button added .csv.
    QFile written(chosen + QStringLiteral(".csv"));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), QByteArray("\xEF\xBB\xBF"
                                            "a\r\n"));
    EXPECT_TRUE(button->lastFailure().isEmpty());

    // A folder that cannot hold the file: the person is told, nothing passes for saved.
    QFile blocker(dir.filePath(QStringLiteral("no")));
    // With a plain file named "no" in place, the path no/x.csv cannot be created on any system,
    // whatever rights the user running the tests has.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
    blocker.close();
    chosen = dir.filePath(QStringLiteral("no/x.csv"));
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(button->lastFailure(), CsvExportButton::failureText());
    ASSERT_TRUE(button->failureDialog() && button->failureDialog()->isOpen());
    EXPECT_EQ(button->failureDialog()->panel()->accessibleName(), QStringLiteral("Exportar CSV"));

    // Cancelling the save dialog does nothing.
    chosen.clear();
    // An empty path stands for a cancelled dialog. The click must also clear the failure text left
    // by the attempt before it.
    button->failureDialog()->setOpen(false);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(button->lastFailure().isEmpty());
    // The hook is static and refers to this test's local variables, so it has to be removed before
    // they go out of scope.
    CsvExportButton::setAskPath({});
}

#include "screen_kit_test.moc"
