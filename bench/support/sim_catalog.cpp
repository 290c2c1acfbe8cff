/*
 * Starts an erp-sim process with a catalog of the requested size, logs in over loopback HTTP and
 * downloads the product list page by page. The process lives only as long as one fetch; afterwards
 * callers share the cached result for that size. A failure throws and leaves the cache slot empty,
 * so a later call with the same size tries again.
 */
#include "support/sim_catalog.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <boost/json.hpp>
#include <httplib.h>
#include <map>
#include <memory>
#include <stdexcept>

namespace vdr::bench {

namespace {

namespace json = boost::json;

// erp-sim on a free port with a catalog of the given size, stopped when the run ends.
class Sim {
public:
    explicit Sim(int products) {
#ifndef VDR_ERP_SIM_PATH
        throw std::runtime_error("erp-sim was not built");
#else
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(VDR_ERP_SIM_PATH),
                        {"--port", "0", "--catalog", QString::number(products), "--data", m_data.path(),
                         "--exit-with-parent"});
        static const QRegularExpression listening(QStringLiteral("listening on http://[^:]+:(\\d+)"));
        QByteArray out;
        QElapsedTimer timer;
        timer.start();
        // Ends at the first newline, when the process exits, or after about 60 seconds. The output
        // is accumulated because the line may arrive in several pieces.
        while (timer.elapsed() < 60000 && !out.contains('\n') && m_process.state() != QProcess::NotRunning) {
            m_process.waitForReadyRead(200);
            out += m_process.readAllStandardOutput();
        }
        const auto match = listening.match(QString::fromUtf8(out));
        if (!match.hasMatch())
            throw std::runtime_error("erp-sim did not start: " + out.toStdString());
        m_port = match.captured(1).toInt();
#endif
    }
    ~Sim() {
        m_process.terminate();
        m_process.waitForFinished(5000);
    }
    int port() const {
        return m_port;
    }

private:
    // Members are destroyed in reverse order, so the folder is removed only after m_process is
    // gone. That also holds when the constructor throws and ~Sim() never runs, since QProcess
    // kills its child on destruction.
    QTemporaryDir m_data;
    QProcess m_process;
    int m_port = 0;
};

SimCatalog fetch(int products) {
    Sim sim(products);
    httplib::Client client("127.0.0.1", sim.port());
    client.set_read_timeout(60);
    auto login = client.Post("/api/pos/auth/login", R"({"username":"admin","password":"admin123"})",
                             "application/json");
    if (!login || login->status != 200)
        throw std::runtime_error("erp-sim login failed");
    const json::value session = json::parse(login->body);
    const httplib::Headers headers{
        {"Authorization", "Bearer " + std::string(session.at("token").as_string())},
        {"X-Tenant", std::string(session.at("tenant").as_string())}};
    SimCatalog catalog;
    json::array all;
    // A page with fewer than 1000 products is the last one. 2500 products take three requests
    // (1000, 1000, 500); 2000 also take three, the third being empty and left out of
    // catalog.pages.
    for (int page = 1;; ++page) {
        auto answer = client.Get(
            "/connector/api/product?location_id=1&per_page=1000&page=" + std::to_string(page), headers);
        if (!answer || answer->status != 200)
            throw std::runtime_error("erp-sim catalog page failed");
        json::value parsed = json::parse(answer->body);
        json::array& data = parsed.at("data").as_array();
        const std::size_t received = data.size();
        for (json::value& p : data)
            all.push_back(std::move(p));
        if (received)
            catalog.pages.push_back(std::move(answer->body));
        if (received < 1000)
            break;
    }
    catalog.stored = json::serialize(all);
    return catalog;
}

} // namespace

const SimCatalog& simCatalog(int products) {
    // The map lives until the program ends and each catalog sits behind its own pointer, so a
    // returned reference stays valid when other sizes are added.
    static std::map<int, std::unique_ptr<SimCatalog>> fetched;
    std::unique_ptr<SimCatalog>& slot = fetched[products];
    if (!slot)
        slot = std::make_unique<SimCatalog>(fetch(products));
    return *slot;
}

} // namespace vdr::bench
