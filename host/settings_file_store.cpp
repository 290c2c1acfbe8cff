#include "host/settings_file_store.h"

#include "host/atomic_file.h"

#include <QCoro/QCoroFuture>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <stdexcept>

namespace host {

SettingsFile::SettingsFile(QString path, boost::json::object data, SerialExecutor& writer)
    : m_path(std::move(path)), m_data(std::move(data)), m_writer(writer) {
}

QCoro::Task<> SettingsFile::save() {
    // Serialise on the caller's thread so the write carries the state at the time of the call.
    const std::string text = boost::json::serialize(m_data);
    const QString path = m_path;
    // Built before the co_await: GCC 12 destroys a capturing lambda temporary of a co_await
    // expression twice.
    auto job = [path, bytes = QByteArray::fromStdString(text)] {
        return writeFileAtomically(path, bytes);
    };
    auto written = m_writer.run(std::move(job));
    const std::optional<QString> error = co_await written;
    if (error)
        throw std::runtime_error(QStringLiteral("no se pudo guardar %1: %2").arg(path, *error).toStdString());
}

SettingsFileStore::SettingsFileStore(QString folder) : m_folder(std::move(folder)) {
}

SettingsFileStore::~SettingsFileStore() {
    m_io.waitForIdle();
}

SettingsFileStore::LoadResult SettingsFileStore::readFile(const QString& path) {
    LoadResult result;
    QFile file(path);
    if (!file.exists()) {
        result.data = boost::json::object{};
        return result;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = QStringLiteral("no se pudo leer %1: %2").arg(path, file.errorString());
        return result;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    boost::system::error_code ec;
    boost::json::value parsed = boost::json::parse(std::string_view(bytes.constData(), bytes.size()), ec);
    if (!ec && parsed.is_object()) {
        result.data = std::move(parsed.as_object());
        return result;
    }
    // One damaged file must not lock the device out: keep it aside for support and start empty.
    QString aside = path + QStringLiteral(".bad");
    if (QFile::exists(aside))
        aside = path + QStringLiteral(".%1.bad").arg(QDateTime::currentMSecsSinceEpoch());
    if (!QFile::rename(path, aside)) {
        result.error = QStringLiteral("%1 está dañado y no se pudo apartar").arg(path);
        return result;
    }
    result.data = boost::json::object{};
    result.setAside = aside;
    return result;
}

QCoro::Task<std::shared_ptr<SettingsFile>> SettingsFileStore::load(QString name) {
    const QString path = QDir::isAbsolutePath(name) ? name : QDir(m_folder).filePath(name);
    // Copies: QCoro 0.8 moves from a non-const lvalue given to co_return, which would empty the
    // map's entry.
    if (auto it = m_loaded.find(path); it != m_loaded.end())
        co_return std::shared_ptr<SettingsFile>(it->second);

    // Calls that arrive while the file is being read share that read.
    auto pending = m_loading.find(path);
    if (pending == m_loading.end())
        pending = m_loading.emplace(path, m_io.run([path] { return readFile(path); })).first;
    QFuture<LoadResult> future = pending->second;
    LoadResult result = co_await future;

    if (auto it = m_loaded.find(path); it != m_loaded.end())
        co_return std::shared_ptr<SettingsFile>(it->second);
    m_loading.erase(path);
    if (!result.data)
        throw std::runtime_error(result.error.toStdString());
    auto file = std::make_shared<SettingsFile>(path, std::move(*result.data), m_io);
    if (result.setAside)
        file->markSetAside(*result.setAside);
    m_loaded.emplace(path, file);
    co_return file;
}

} // namespace host
