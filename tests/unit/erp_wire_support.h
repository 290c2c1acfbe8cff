#pragma once

// A client pointed at a scripted loopback server, for checking what the ERP operations put on the
// wire and how they read the answers.

#include "lib/erp/record.h"
#include "lib/errors.h"
#include "lib/json_util.h"
#include "support/await_task.h"
#include "support/scripted_server.h"
#include "support/test_client.h"

#include <QCoro/QCoroTask>
#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>

// Readable failure messages for Qt texts.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace vdr::test {

inline json::value J(std::string_view text) {
    auto v = parseJson(text);
    EXPECT_TRUE(v.has_value()) << text;
    return v ? *v : json::value(nullptr);
}

// One operation: the answer the server gives, the call (which checks what it returned), and the
// request it must have sent.
struct WireCase {
    const char* name;
    std::string answer;
    std::function<void()> call;
    const char* method;
    const char* target; // path and query, exactly
    const char* body;   // JSON, compared as a value; nullptr when no body may be sent
};

class ErpWireTest : public ::testing::Test {
protected:
    void checkWire(const std::vector<WireCase>& cases) {
        for (const WireCase& c : cases) {
            SCOPED_TRACE(c.name);
            clear();
            m_replies.clear();
            answer(c.answer);
            c.call();
            ASSERT_EQ(requests().size(), 1u);
            EXPECT_EQ(sent().method, QByteArray(c.method));
            EXPECT_EQ(target(), c.target);
            if (c.body)
                EXPECT_EQ(sentBody(), std::optional<json::value>(J(c.body)));
            else
                EXPECT_TRUE(sent().body.isEmpty());
        }
    }

    void SetUp() override {
        m_server.setScript([this](const RecordedRequest&) {
            if (m_replies.empty())
                return ScriptedReply::json(200, R"({"data":[]})");
            ScriptedReply r = m_replies.front();
            m_replies.pop_front();
            return r;
        });
        m_client = std::make_unique<TestClient>(m_server.origin());
        m_client->useTestOrigin();
    }
    void TearDown() override { m_client.reset(); }

    void answer(int status, std::string body) {
        m_replies.push_back(ScriptedReply::json(status, QByteArray::fromStdString(body)));
    }
    void answer(std::string body) { answer(200, std::move(body)); }

    const std::vector<RecordedRequest>& requests() const { return m_server.requests(); }
    // The one request the operation sent.
    const RecordedRequest& sent() const {
        EXPECT_EQ(requests().size(), 1u);
        return requests().back();
    }
    std::string target() const { return sent().target.toStdString(); }
    // The body parsed as JSON; nothing when none was sent.
    std::optional<json::value> sentBody() const {
        const QByteArray& b = sent().body;
        if (b.isEmpty())
            return std::nullopt;
        return parseJson(std::string_view(b.constData(), size_t(b.size())));
    }
    void clear() { m_server.clearRequests(); }

    template <typename T> T run(QCoro::Task<T> task) { return awaitTask(std::move(task)); }

    ScriptedServer m_server;
    std::unique_ptr<TestClient> m_client;
    std::deque<ScriptedReply> m_replies;
};

} // namespace vdr::test
