#pragma once
// The in-memory SQLite store of the row fuzzers, opened once for the whole run and tuned so that
// SQLite's own bookkeeping does not take most of each run: one thread (no lock around each of its
// allocations), no memory statistics, text kept as UTF-16 (the form Qt binds and reads, so no value
// is converted on the way in or out), no zeroing of deleted rows, and SQLite's blocks served from a
// pool of its own. The system library is built without lookaside, so every statement, row and page
// is a malloc: under the address sanitizer each of those (a stack unwound and stored, the block
// quarantined on free) cost more than the code under test. SQLite is not what these targets fuzz;
// the blocks of Qt and of the code under test stay under the sanitizer.
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sqlite3.h>
#include <string>

namespace memorystore {

// Power-of-two classes from 16 bytes to 64 kB, each with a free list; larger blocks go to malloc.
// A block carries its class in an 8-byte header, which keeps SQLite's 8-byte alignment.
constexpr int kClasses = 13;
constexpr std::size_t kHeader = 8;
constexpr std::size_t kSlab = std::size_t(1) << 20;

struct Pool {
    void* freeList[kClasses] = {};
    char* slab = nullptr;
    std::size_t slabLeft = 0;
};

inline Pool& pool()
{
    static Pool p;
    return p;
}

inline int classOf(std::size_t n)
{
    int c = 0;
    for (std::size_t cap = 16; cap < n; cap <<= 1) ++c;
    return c;
}

inline std::size_t capacityOf(int c) { return std::size_t(16) << c; }

inline void* poolMalloc(int n)
{
    if (n <= 0) return nullptr;
    const int c = classOf(std::size_t(n));
    if (c >= kClasses) {
        auto* raw = static_cast<std::uint64_t*>(std::malloc(kHeader + std::size_t(n)));
        if (!raw) return nullptr;
        *raw = std::uint64_t(n) << 8 | 0xff;
        return raw + 1;
    }
    Pool& p = pool();
    if (void* head = p.freeList[c]) {
        p.freeList[c] = *static_cast<void**>(head);
        return head;
    }
    const std::size_t need = kHeader + capacityOf(c);
    if (p.slabLeft < need) {
        // The slabs live as long as the process, like the store itself.
        p.slab = static_cast<char*>(std::malloc(kSlab));
        if (!p.slab) return nullptr;
        p.slabLeft = kSlab;
    }
    auto* raw = reinterpret_cast<std::uint64_t*>(p.slab);
    p.slab += need;
    p.slabLeft -= need;
    *raw = std::uint64_t(c);
    return raw + 1;
}

inline std::uint64_t headerOf(void* block) { return static_cast<std::uint64_t*>(block)[-1]; }

inline int poolSize(void* block)
{
    if (!block) return 0;
    const std::uint64_t h = headerOf(block);
    return (h & 0xff) == 0xff ? int(h >> 8) : int(capacityOf(int(h)));
}

inline void poolFree(void* block)
{
    if (!block) return;
    const std::uint64_t h = headerOf(block);
    if ((h & 0xff) == 0xff) {
        std::free(static_cast<std::uint64_t*>(block) - 1);
        return;
    }
    Pool& p = pool();
    *static_cast<void**>(block) = p.freeList[h];
    p.freeList[h] = block;
}

inline void* poolRealloc(void* block, int n)
{
    if (!block) return poolMalloc(n);
    if (n <= poolSize(block)) return block;
    void* grown = poolMalloc(n);
    if (!grown) return nullptr;
    std::memcpy(grown, block, std::size_t(poolSize(block)));
    poolFree(block);
    return grown;
}

inline int poolRoundup(int n)
{
    const int c = classOf(std::size_t(n));
    return c >= kClasses ? n : int(capacityOf(c));
}

inline int poolInit(void*) { return SQLITE_OK; }
inline void poolShutdown(void*) {}

}  // namespace memorystore

inline QSqlDatabase openMemoryStore(const QString& connection)
{
    static const bool configured = [] {
        static const sqlite3_mem_methods methods = {
            memorystore::poolMalloc, memorystore::poolFree,     memorystore::poolRealloc,  memorystore::poolSize,
            memorystore::poolRoundup, memorystore::poolInit, memorystore::poolShutdown, nullptr};
        // Each must come before SQLite is first used; a refusal only costs speed.
        sqlite3_config(SQLITE_CONFIG_SINGLETHREAD);
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        sqlite3_config(SQLITE_CONFIG_MALLOC, &methods);
        return true;
    }();
    (void)configured;
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
    db.setDatabaseName(QStringLiteral(":memory:"));
    db.open();
    QSqlQuery(db).exec(QStringLiteral("PRAGMA encoding = 'UTF-16le'"));
    QSqlQuery(db).exec(QStringLiteral("PRAGMA secure_delete = OFF"));
    return db;
}

// Writes a fuzz input's rows into a table of the store straight through SQLite: the target's own
// statements go through Qt, as in the station, but binding each input row through Qt (a placeholder
// name and a copy of the value per row) cost as much as the load under test.
class RowWriter {
public:
    RowWriter(const QSqlDatabase& db, const char* table)
    {
        const QVariant handle = db.driver()->handle();
        if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0) db_ = *static_cast<sqlite3* const*>(handle.data());
        if (!db_) std::abort();
        const std::string clear = std::string("delete from ") + table;
        const std::string insert = std::string("insert into ") + table + " values(?, ?)";
        if (sqlite3_prepare_v2(db_, clear.c_str(), -1, &clear_, nullptr) != SQLITE_OK ||
            sqlite3_prepare_v2(db_, insert.c_str(), -1, &insert_, nullptr) != SQLITE_OK)
            std::abort();
    }
    // Empties the table and opens the transaction the rows go in: committing each row took more
    // than the load under test.
    void begin()
    {
        sqlite3_exec(db_, "begin", nullptr, nullptr, nullptr);
        sqlite3_step(clear_);
        sqlite3_reset(clear_);
    }
    // The value is taken as Latin-1, byte for byte, as the station reads a row's text.
    void add(const QString& name, const char* value, std::size_t size)
    {
        text_.assign(size, u'\0');
        for (std::size_t i = 0; i < size; ++i) text_[i] = char16_t(static_cast<unsigned char>(value[i]));
        sqlite3_bind_text16(insert_, 1, name.utf16(), int(name.size() * 2), SQLITE_STATIC);
        sqlite3_bind_text16(insert_, 2, text_.data(), int(size * 2), SQLITE_STATIC);
        sqlite3_step(insert_);
        sqlite3_reset(insert_);
    }
    void commit() { sqlite3_exec(db_, "commit", nullptr, nullptr, nullptr); }

private:
    sqlite3* db_ = nullptr;
    sqlite3_stmt* clear_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
    std::u16string text_;
};
