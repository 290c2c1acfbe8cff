#include "host/sqlite_salvage.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <boost/json/string.hpp>
#include <cstring>
#include <map>
#include <set>
#include <sqlite3.h>

namespace host {

namespace json = boost::json;

namespace {

constexpr char kMagic[] = "SQLite format 3"; // and its terminating zero: 16 bytes
constexpr int kHeaderSize = 100;
constexpr int kWalHeaderSize = 32;
constexpr int kWalFrameHeaderSize = 24;
constexpr int kTableLeaf = 13;

quint32 be(const QByteArray& data, qsizetype at, int bytes) {
    quint32 n = 0;
    for (int i = 0; i < bytes; ++i)
        n = (n << 8) | quint8(data[at + i]);
    return n;
}

void putBe(QByteArray& data, qsizetype at, int bytes, quint32 n) {
    for (int i = bytes - 1; i >= 0; --i, n >>= 8)
        data[at + i] = char(n & 0xff);
}

bool validPageSize(quint32 size) {
    return size >= 512 && size <= 65536 && (size & (size - 1)) == 0;
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// --- reading pages one by one -------------------------------------------------------------------

// A page image by page number (1-based): the main file's, replaced by the last committed copy
// in the write-ahead log.
class Pages {
public:
    Pages(QByteArray main, const QByteArray& wal, quint32 pageSize)
        : m_main(std::move(main)), m_size(pageSize) {
        readWal(wal);
    }

    quint32 size() const { return m_size; }
    quint32 count() const {
        quint32 n = quint32(m_main.size() / m_size);
        if (!m_wal.empty())
            n = std::max(n, m_wal.rbegin()->first);
        return n;
    }
    // The page, or an empty array when it is not there (beyond a cut file).
    QByteArray page(quint32 number) const {
        if (auto it = m_wal.find(number); it != m_wal.end())
            return it->second;
        const qsizetype at = qsizetype(number - 1) * m_size;
        if (number == 0 || at + m_size > m_main.size())
            return {};
        return m_main.mid(at, m_size);
    }

private:
    // Frames of a transaction count only once its commit frame (one that gives the database size)
    // is there, and only frames of the log's current generation (their salt matches the header's).
    void readWal(const QByteArray& wal) {
        if (wal.size() < kWalHeaderSize || be(wal, 8, 4) != m_size)
            return;
        const quint32 salt1 = be(wal, 16, 4), salt2 = be(wal, 20, 4);
        std::map<quint32, QByteArray> pending;
        for (qsizetype at = kWalHeaderSize; at + kWalFrameHeaderSize + m_size <= wal.size();
             at += kWalFrameHeaderSize + m_size) {
            if (be(wal, at + 8, 4) != salt1 || be(wal, at + 12, 4) != salt2)
                break;
            pending[be(wal, at, 4)] = wal.mid(at + kWalFrameHeaderSize, m_size);
            if (be(wal, at + 4, 4) != 0) { // a commit
                for (auto& [number, image] : pending)
                    m_wal[number] = std::move(image);
                pending.clear();
            }
        }
    }

    QByteArray m_main;
    quint32 m_size;
    std::map<quint32, QByteArray> m_wal;
};

// Reads a varint at `at` within `limit`; false when it runs past the end.
bool varint(const QByteArray& data, qsizetype& at, qsizetype limit, quint64& out) {
    out = 0;
    for (int i = 0; i < 9; ++i) {
        if (at >= limit)
            return false;
        const quint8 byte = quint8(data[at++]);
        if (i == 8) {
            out = (out << 8) | byte;
            return true;
        }
        out = (out << 7) | (byte & 0x7f);
        if (!(byte & 0x80))
            return true;
    }
    return true;
}

// A record's values; nothing when it does not parse.
std::optional<std::vector<json::value>> parseRecord(const QByteArray& record) {
    qsizetype at = 0;
    quint64 headerSize = 0;
    if (!varint(record, at, record.size(), headerSize) || headerSize > quint64(record.size()) ||
        headerSize < quint64(at))
        return std::nullopt;
    std::vector<quint64> types;
    while (at < qsizetype(headerSize)) {
        quint64 type = 0;
        if (!varint(record, at, qsizetype(headerSize), type) || type == 10 || type == 11)
            return std::nullopt;
        types.push_back(type);
    }
    std::vector<json::value> values;
    qsizetype body = qsizetype(headerSize);
    for (quint64 type : types) {
        static constexpr int kIntBytes[] = {0, 1, 2, 3, 4, 6, 8};
        if (type == 0) {
            values.emplace_back(nullptr);
        } else if (type <= 6) {
            const int bytes = kIntBytes[type];
            if (body + bytes > record.size())
                return std::nullopt;
            quint64 n = 0;
            for (int i = 0; i < bytes; ++i)
                n = (n << 8) | quint8(record[body + i]);
            const int shift = 64 - 8 * bytes;
            values.emplace_back(std::int64_t(n << shift) >> shift); // sign-extended
            body += bytes;
        } else if (type == 7) {
            if (body + 8 > record.size())
                return std::nullopt;
            quint64 bits = 0;
            for (int i = 0; i < 8; ++i)
                bits = (bits << 8) | quint8(record[body + i]);
            double d;
            std::memcpy(&d, &bits, sizeof d);
            values.emplace_back(d);
            body += 8;
        } else if (type == 8 || type == 9) {
            values.emplace_back(std::int64_t(type - 8));
        } else {
            const qsizetype length = qsizetype((type - 12) / 2);
            if (body + length > record.size())
                return std::nullopt;
            if (type % 2 == 1)
                values.emplace_back(json::string(record.constData() + body, std::size_t(length)));
            else
                values.emplace_back(nullptr); // a blob: no column of ours holds one
            body += length;
        }
    }
    return values;
}

// The payload of the cell at `at` of a table leaf page, following its overflow pages; nothing
// when any part of it cannot be read.
std::optional<std::pair<qint64, QByteArray>> leafCell(const Pages& pages, const QByteArray& page,
                                                      qsizetype at) {
    const qsizetype usable = pages.size();
    quint64 payloadSize = 0, rowid = 0;
    if (!varint(page, at, page.size(), payloadSize) || !varint(page, at, page.size(), rowid) ||
        payloadSize > 1u << 30)
        return std::nullopt;
    const qsizetype maxLocal = usable - 35;
    const qsizetype minLocal = ((usable - 12) * 32 / 255) - 23;
    qsizetype local = qsizetype(payloadSize);
    if (local > maxLocal) {
        const qsizetype k = minLocal + (qsizetype(payloadSize) - minLocal) % (usable - 4);
        local = k <= maxLocal ? k : minLocal;
    }
    if (at + local > page.size())
        return std::nullopt;
    QByteArray payload = page.mid(at, local);
    if (local < qsizetype(payloadSize)) {
        if (at + local + 4 > page.size())
            return std::nullopt;
        quint32 next = be(page, at + local, 4);
        std::set<quint32> seen;
        while (payload.size() < qsizetype(payloadSize)) {
            if (next == 0 || !seen.insert(next).second)
                return std::nullopt;
            const QByteArray overflow = pages.page(next);
            if (overflow.isEmpty())
                return std::nullopt;
            const qsizetype take = std::min<qsizetype>(usable - 4, qsizetype(payloadSize) - payload.size());
            payload += overflow.mid(4, take);
            next = be(overflow, 0, 4);
        }
    }
    return std::pair<qint64, QByteArray>(qint64(rowid), std::move(payload));
}

// Every record of the table's shape on the table leaf pages that can still be read.
std::vector<SalvagedRow> scanPages(const Pages& pages, const RowShape& shape) {
    std::vector<SalvagedRow> rows;
    for (quint32 number = 1; number <= pages.count(); ++number) {
        const QByteArray page = pages.page(number);
        const qsizetype header = number == 1 ? kHeaderSize : 0;
        if (page.size() < header + 8 || quint8(page[header]) != kTableLeaf)
            continue;
        const quint32 cells = be(page, header + 3, 2);
        for (quint32 i = 0; i < cells; ++i) {
            const qsizetype pointer = header + 8 + qsizetype(i) * 2;
            if (pointer + 2 > page.size())
                break;
            const qsizetype at = be(page, pointer, 2);
            if (at < header + 8 || at >= page.size())
                continue;
            const auto cell = leafCell(pages, page, at);
            if (!cell)
                continue;
            auto values = parseRecord(cell->second);
            if (!values)
                continue;
            SalvagedRow row{cell->first, std::move(*values)};
            if (shape(row))
                rows.push_back(std::move(row));
        }
    }
    return rows;
}

// --- reading through SQLite ---------------------------------------------------------------------

// The page size the file was written with: from its header, else from its log's, else the first
// size at which the second page starts like a b-tree page.
quint32 pageSizeOf(const QByteArray& main, const QByteArray& wal) {
    if (main.size() >= kHeaderSize) {
        const quint32 stated = be(main, 16, 2);
        if (validPageSize(stated == 1 ? 65536 : stated) && main.startsWith(QByteArray(kMagic)))
            return stated == 1 ? 65536 : stated;
    }
    if (wal.size() >= kWalHeaderSize && validPageSize(be(wal, 8, 4)))
        return be(wal, 8, 4);
    for (quint32 size : {4096u, 1024u, 2048u, 8192u, 16384u, 32768u, 65536u, 512u}) {
        if (main.size() < 2 * qsizetype(size) || main.size() % size != 0)
            continue;
        const quint8 flag = quint8(main[size]);
        if (flag == 2 || flag == 5 || flag == 10 || flag == kTableLeaf)
            return size;
    }
    return 4096;
}

// A header as SQLite writes it for a file of this page size, in place of an overwritten one; the
// size of the database is then taken from the file.
void restoreHeader(QByteArray& main, quint32 pageSize, bool walMode) {
    if (main.size() < kHeaderSize || main.startsWith(QByteArray(kMagic)))
        return;
    QByteArray header(kHeaderSize, '\0');
    std::memcpy(header.data(), kMagic, sizeof kMagic);
    putBe(header, 16, 2, pageSize == 65536 ? 1 : pageSize);
    header[18] = header[19] = char(walMode ? 2 : 1);
    header[21] = 64; // payload fractions, fixed by the format
    header[22] = 32;
    header[23] = 32;
    putBe(header, 44, 4, 4); // schema format
    putBe(header, 56, 4, 1); // UTF-8
    putBe(header, 96, 4, SQLITE_VERSION_NUMBER);
    main.replace(0, kHeaderSize, header);
}

json::value salvagedValue(sqlite3_stmt* stmt, int column) {
    switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_INTEGER:
        return json::value(std::int64_t(sqlite3_column_int64(stmt, column)));
    case SQLITE_FLOAT:
        return json::value(sqlite3_column_double(stmt, column));
    case SQLITE_TEXT: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
        return json::value(json::string(text ? text : "", std::size_t(sqlite3_column_bytes(stmt, column))));
    }
    default:
        return nullptr;
    }
}

// The table's rows in rowid order as far as SQLite can read them; true when it read to the end.
bool readWithSqlite(const QString& path, const std::string& table, std::vector<SalvagedRow>& rows) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    // The name is one of ours, never outside input; quoted all the same.
    const std::string sql = "SELECT rowid, * FROM \"" + table + "\" ORDER BY rowid";
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
    if (rc == SQLITE_OK) {
        const int columns = sqlite3_column_count(stmt);
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            SalvagedRow row{sqlite3_column_int64(stmt, 0), {}};
            for (int c = 1; c < columns; ++c)
                row.values.push_back(salvagedValue(stmt, c));
            rows.push_back(std::move(row));
        }
    }
    sqlite3_finalize(stmt);
    sqlite3_close_v2(db);
    return rc == SQLITE_DONE;
}

} // namespace

std::vector<SalvagedRow> salvageRows(const QString& file, const std::string& table, const RowShape& shape) {
    std::vector<SalvagedRow> rows;
    try {
        QByteArray main = readAll(file);
        const QByteArray wal = readAll(file + QStringLiteral("-wal"));
        const quint32 pageSize = pageSizeOf(main, wal);

        QTemporaryDir work;
        bool complete = false;
        if (work.isValid()) {
            QByteArray restored = main;
            restoreHeader(restored, pageSize, !wal.isEmpty());
            const QString copy = QDir(work.path()).filePath(QStringLiteral("salvage.db"));
            QFile out(copy);
            if (out.open(QIODevice::WriteOnly) && out.write(restored) == restored.size()) {
                out.close();
                if (!wal.isEmpty()) {
                    QFile log(copy + QStringLiteral("-wal"));
                    if (log.open(QIODevice::WriteOnly))
                        log.write(wal);
                }
                complete = readWithSqlite(copy, table, rows);
            }
        }
        if (complete)
            return rows;

        std::set<qint64> have;
        for (const SalvagedRow& row : rows)
            have.insert(row.rowid);
        for (SalvagedRow& row : scanPages(Pages(std::move(main), wal, pageSize), shape))
            if (have.insert(row.rowid).second)
                rows.push_back(std::move(row));
        std::sort(rows.begin(), rows.end(),
                  [](const SalvagedRow& a, const SalvagedRow& b) { return a.rowid < b.rowid; });
    } catch (...) {
        // What was read so far is all there is.
    }
    return rows;
}

} // namespace host
