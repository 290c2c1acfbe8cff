#pragma once

// A client signed in to a running erp-sim, for the ERP domain operations' integration tests. One
// sim per suite; tests that change its data put it back with reset().

#include "lib/clock.h"
#include "lib/secure_store.h"
#include "support/erp_sim_process.h"
#include "support/test_client.h"
#include "unit/erp_wire_support.h"

#include <gtest/gtest.h>

namespace vdr::test {

class ErpSimTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_sim = new ErpSimProcess(); }
    static void TearDownTestSuite() {
        delete s_sim;
        s_sim = nullptr;
    }
    static ErpSimProcess& sim() { return *s_sim; }

    void SetUp() override {
        timings().retryBackoffMs = 1; // reads that fail are retried; no need to wait for it here
        m_client = std::make_unique<TestClient>(sim().origin());
        m_client->useTestOrigin();
        signIn("admin", "admin123");
    }
    void TearDown() override {
        m_client.reset();
        timings() = Timings{};
    }

    void signIn(const std::string& user, const std::string& password) {
        const ErpSimProcess::Session session = sim().login(user, password);
        QCoro::waitFor(secureStore().set(STORE_KEYS.token, json::value(session.token)));
        QCoro::waitFor(secureStore().set(STORE_KEYS.tenant, json::value(session.tenant)));
    }

    template <typename T> T run(QCoro::Task<T> task) { return awaitTask(std::move(task)); }

    // The error a call failed with, as the type asked for; fails the test when it did not fail so.
    template <typename E, typename T> E failure(QCoro::Task<T> task) {
        try {
            awaitTask(std::move(task));
        } catch (const E& e) {
            return e;
        } catch (const std::exception& e) {
            ADD_FAILURE() << "failed otherwise: " << e.what();
            throw;
        }
        ADD_FAILURE() << "did not fail";
        throw std::runtime_error("did not fail");
    }

    static inline ErpSimProcess* s_sim = nullptr;
    std::unique_ptr<TestClient> m_client;
};

} // namespace vdr::test
