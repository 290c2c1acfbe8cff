#pragma once

#include "lib/json_util.h"
#include "support/scripted_server.h"
#include "support/test_client.h"

#include <QAbstractButton>
#include <QApplication>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace vdr::test {

// A back-office screen on a signed-in client against a scripted server. Each test says what the
// server answers per method and path prefix (`answer`); the longest matching prefix wins, and
// anything unscripted is a 404. The session is an "Admin" of tenant "demo" with business
// "La Ceiba" (currency "Q") until the test signs in again with another role, rights or branches.
class ScreenTest : public ::testing::Test {
protected:
    ScreenTest();
    ~ScreenTest() override;

    void SetUp() override;
    void TearDown() override;

    // The reply to requests of `method` whose path and query start with `prefix`; a later call
    // for the same method and prefix replaces the earlier one.
    void answer(const QByteArray& method, const QByteArray& prefix, int status, QByteArray body,
                int delayMs = 0);
    void answer(const QByteArray& method, const QByteArray& prefix, ScriptedReply reply);

    // Stores a session and hydrates it, as the login would. `locations` are the session's
    // branches (objects with at least "id" and "name").
    void signIn(const char* role = "Admin", json::array permissions = {}, json::array locations = {});

    // Requests of `method` whose target starts with `prefix`, in the order they came.
    std::vector<const RecordedRequest*> requests(const QByteArray& prefix,
                                                 const QByteArray& method = "GET") const;
    // The body of the last such request, parsed (null when there is none).
    json::value lastBody(const QByteArray& prefix, const QByteArray& method = "POST") const;

    // Shows `screen` at the given size and keeps it until the test ends (destroyed before the
    // client, so none of its work outlives the services it uses).
    template <typename S> S& show(std::unique_ptr<S> screen, int width = 1100, int height = 800) {
        S& ref = *screen;
        screen->resize(width, height);
        screen->show();
        m_screen = std::move(screen);
        return ref;
    }
    void closeScreen() { m_screen.reset(); }

    // The visible widget of type W in `root`'s window whose accessible name or text is `text`.
    template <typename W = QAbstractButton> static W* named(QWidget* root, const QString& text) {
        for (W* w : root->window()->findChildren<W*>())
            if (w->isVisible() && (w->accessibleName() == text || w->property("text").toString() == text))
                return w;
        return nullptr;
    }
    // The same among every visible top-level window (a dialog opened by the screen).
    template <typename W = QAbstractButton> static W* namedAnywhere(const QString& text) {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isVisible())
                if (W* w = named<W>(top, text))
                    return w;
        return nullptr;
    }

    ScriptedServer server;
    std::unique_ptr<TestClient> client;

private:
    struct Route {
        QByteArray method;
        QByteArray prefix;
        ScriptedReply reply;
    };
    ScriptedReply reply(const RecordedRequest& request) const;

    std::vector<Route> m_routes;
    std::unique_ptr<QWidget> m_screen;
};

} // namespace vdr::test
