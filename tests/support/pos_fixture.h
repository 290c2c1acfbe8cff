#pragma once

// The shared fixture for tests that drive the whole program against erp-sim as a person would:
// the point of sale, the checkout and the back-office screens.
//
//   class CheckoutTest : public vdr::test::ProgramTest {};
//
//   TEST_F(CheckoutTest, SellsOneCoffee) {
//       signIn("cajero", "cajero123");          // types into the login screen and presses the button
//       openRegister("Central Zona 1", "100");  // "Punto de venta" → the gate → the sale screen
//       auto* sale = waitForWidget<PosSale>();  // the first visible one
//       clickButton("Cobrar");
//       typeInto("Buscar producto", "café");    // a field found by its placeholder
//       sim().down();                           // erp-sim is shared by the suite; SetUp resets it
//       restart();                              // the program again on the same data folders
//       useDevice(1);                           // a second device: its own data folders
//   }
//
// Each test starts one program (device 0) on fresh data folders with the login screen on show.
// Background timers are slowed to ten minutes, so only what the test does reaches the server.
//
// Devices. A program instance here is one client runtime plus its root window. The runtime in
// use is process-wide, so two devices never run at the same moment: useDevice() closes the running
// program and starts the other on that device's own folders (a fresh device the first time), as
// if the cashier walked to the other till. A device left this way keeps its folders, session
// and offline data; going back to it is a restart of that device.
//
// The helpers wait (bounded, kWaitMs by default) for what they act on and fail the test when it
// never shows; they return nullptr / false in that case so a test can stop with ASSERT.

#include "app/app.h"
#include "components/shell/app_shell.h"
#include "support/erp_sim_process.h"
#include "support/test_client.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTest>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace vdr {
namespace ui {
class ActionList;
}
} // namespace vdr

namespace vdr::test {

// Lets the current client's work in flight land before its services go away: query fetches (a
// catalog load writes the device copy before it ends), then what settleClient() waits for.
void settleProgram(int ms = 10000);

class ProgramTest : public ::testing::Test {
protected:
    static constexpr int kWaitMs = 15000;
    static constexpr int kRequestGraceMs = 300;

    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    // The suite's erp-sim (the demo business; see tools/erp-sim/README.md).
    static ErpSimProcess& sim() { return *s_sim; }
    App& app() { return *m_app; }
    AppShell* shell() { return m_app ? m_app->shell() : nullptr; }
    TestClient& client() { return *m_devices[m_device]; }
    int device() const { return m_device; }

    // Types the user name and the password into the login screen and presses "Iniciar sesión";
    // waits for the shell.
    bool signIn(const char* user = "cajero", const char* password = "cajero123");
    // Opens the module at `path` ("/pos", "/sales") the way a person does: by its sidebar link,
    // leaving the point of sale first with "Salir del POS" when it is on show.
    bool openModule(const QString& path);
    // "Punto de venta", then the gate: the branch chosen by its name, the float typed, "Abrir caja y
    // vender" pressed; waits for the sale screen.
    bool openRegister(const QString& locationName, const QString& floatText = {});

    // A visible widget of type T: by object name, by a test of the widget, or the first one.
    template <typename T> T* waitForWidget(const QString& objectName, int ms = kWaitMs) {
        return waitForWidget<T>([&objectName](T* w) { return w->objectName() == objectName; }, ms,
                                objectName);
    }
    template <typename T>
    T* waitForWidget(std::function<bool(T*)> test = {}, int ms = kWaitMs, const QString& what = {}) {
        T* found = nullptr;
        const bool shown = QTest::qWaitFor(
            [&] {
                found = findVisible<T>(test);
                return found != nullptr;
            },
            ms);
        if (!shown)
            ADD_FAILURE() << "no visible " << T::staticMetaObject.className() << " " << what.toStdString()
                          << " after " << ms << " ms";
        return found;
    }
    // Whether no visible widget of type T passes the test after waiting for it to go.
    template <typename T> bool waitForNoWidget(std::function<bool(T*)> test = {}, int ms = kWaitMs) {
        return QTest::qWaitFor([&] { return findVisible<T>(test) == nullptr; }, ms);
    }

    // Clicks the visible button whose text (or, for an icon-only or loading button, accessible
    // name) is `text`, once it is enabled.
    bool clickButton(const QString& text, int ms = kWaitMs);
    // Clicks into the visible field with this placeholder, clears it and types `text` key by key.
    bool typeInto(const QString& placeholder, const QString& text, int ms = kWaitMs);
    // Chooses the entry labelled `itemText` in the visible drop-down named `name` (its placeholder).
    bool choose(const QString& name, const QString& itemText, int ms = kWaitMs);

    // The sale screen's search field: types `code` and presses Enter, as a barcode scanner in
    // keyboard mode does.
    bool scan(const QString& code, int ms = kWaitMs);
    // Clicks the tile of the product named `name` once the grid shows it (search first for one
    // beyond the first tiles).
    bool tapTile(const QString& name, int ms = kWaitMs);
    // Clicks the control named `actionName` ("Agregar uno", "Cobrar") on the first row of `list`
    // whose accessible name contains `rowText`, once that row is there.
    bool pressRowAction(ui::ActionList* list, const QString& rowText, const QString& actionName,
                        int ms = kWaitMs);

    // Closes the program (after letting work in flight land) and starts it again on the same data
    // folders, as after a restart of the till; the session and the open register survive.
    void restart();
    // Closes the running program and starts device `index` (fresh folders the first time).
    void useDevice(int index);

private:
    template <typename T> T* findVisible(const std::function<bool(T*)>& test) const {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (!top->isVisible())
                continue;
            QList<T*> candidates = top->findChildren<T*>();
            if (T* self = qobject_cast<T*>(top))
                candidates.prepend(self);
            for (T* w : candidates)
                if (w->isVisible() && (!test || test(w)))
                    return w;
        }
        return nullptr;
    }

    void start();
    void stop();

    static std::unique_ptr<ErpSimProcess> s_sim;
    std::vector<std::unique_ptr<TestClient>> m_devices;
    int m_device = 0;
    std::unique_ptr<App> m_app;
};

} // namespace vdr::test
