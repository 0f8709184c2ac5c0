#include "platform/registry.h"

#include "platform/text.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <mutex>
#include <span>
#include <sqlite3.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace velkoran::platform {

// Layout of a hive database:
//
//   keys(path, parent, name)  one row per key, the root key included. `path`
//       is the full key path with every level case-folded, joined with "\"
//       (the root's is empty); `parent` is the folded path of the parent key
//       (NULL for the root); `name` is the last level as first written.
//   vals(id, key, folded, name, type, data)  one row per value; `key` is the
//       folded path of its key, `folded` the folded value name, `name` the
//       value name as first written, `type` a ValueType number, `data` the
//       value's bytes in the Windows layout (strings as UTF-16LE code units
//       with a terminating NUL; a multi-string as strings each ending with a
//       NUL, then one more NUL; a number as 4 bytes, low byte first).
//
// Paths and names are stored as UTF-16LE bytes (BLOBs), so any UTF-16 text,
// unpaired surrogates included, comes back exactly as it was written. Blobs
// compare bytewise, which lets a sub-tree be selected as a range of `path`.
//
// The database runs in WAL mode with a busy timeout, so readers never wait for
// a writer and a writer waits for another rather than failing. Every write is
// one IMMEDIATE transaction (the write lock is taken before anything is read,
// so two writers can never deadlock on a lock upgrade); synchronous=FULL
// makes a finished write survive a power loss as well as a crash.

namespace {

constexpr int kBusyTimeoutMs = 15000;
constexpr int kApplicationId = 0x566b5267; // marks a hive database of ours
constexpr int kSchemaVersion = 1;
constexpr std::size_t kMaxKeyNameLength = 255;
constexpr std::size_t kMaxKeyDepth = 512;
constexpr std::size_t kMaxValueNameLength = 16383;
constexpr char16_t kSeparator = u'\\';

constexpr const char* kSchema = R"sql(
CREATE TABLE keys(
    path BLOB PRIMARY KEY NOT NULL,
    parent BLOB,
    name BLOB NOT NULL
);
CREATE INDEX keys_by_parent ON keys(parent);
CREATE TABLE vals(
    id INTEGER PRIMARY KEY,
    key BLOB NOT NULL,
    folded BLOB NOT NULL,
    name BLOB NOT NULL,
    type INTEGER NOT NULL,
    data BLOB NOT NULL,
    UNIQUE(key, folded)
);
INSERT INTO keys(path, parent, name) VALUES(x'', NULL, x'');
)sql";

RegStatus statusOf(int rc) {
    switch (rc & 0xff) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
        return RegStatus::Ok;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return RegStatus::Busy;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return RegStatus::AccessDenied;
    case SQLITE_TOOBIG:
    case SQLITE_RANGE:
        return RegStatus::InvalidArgument;
    default: // damaged file, I/O error, full disk
        return RegStatus::CannotOpen;
    }
}

std::string utf16leBytes(std::u16string_view text) {
    std::string bytes;
    bytes.reserve(text.size() * 2);
    for (char16_t unit : text) {
        bytes += static_cast<char>(unit & 0xff);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

std::u16string fromUtf16leBytes(const uint8_t* bytes, std::size_t size) {
    std::u16string text;
    text.reserve(size / 2);
    for (std::size_t i = 0; i + 1 < size; i += 2)
        text += static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
    return text;
}

std::vector<uint8_t> encodeString(std::u16string_view text) {
    std::vector<uint8_t> data;
    data.reserve(text.size() * 2 + 2);
    for (char16_t unit : text) {
        data.push_back(static_cast<uint8_t>(unit & 0xff));
        data.push_back(static_cast<uint8_t>(unit >> 8));
    }
    data.push_back(0);
    data.push_back(0);
    return data;
}

// A key path split into its levels. "\" separates levels. A path is always
// taken from the root of the hive, so one leading "\" is allowed and dropped
// ("\software" is "software"), and so is one trailing "\" ("software\" is
// "software"). Any other empty level ("a\\b", "\\a", "a\\") makes the path
// invalid, as does a level longer than 255 code units or more than 512 levels.
// The empty path (and "\") is the root key of the hive.
struct KeyPath {
    std::vector<std::u16string_view> levels;

    std::u16string display() const { return join(levels); }
    std::u16string folded() const { return foldCase(display()); }
    // Folded path of the first `count` levels.
    std::u16string foldedPrefix(std::size_t count) const {
        return foldCase(join(std::span(levels.data(), count)));
    }

    static std::u16string join(std::span<const std::u16string_view> parts) {
        std::u16string out;
        for (std::size_t i = 0; i < parts.size(); ++i) {
            if (i)
                out += kSeparator;
            out += parts[i];
        }
        return out;
    }
};

std::optional<KeyPath> parseKeyPath(std::u16string_view path) {
    std::vector<std::u16string_view> levels;
    std::size_t start = 0;
    while (true) {
        std::size_t end = path.find(kSeparator, start);
        levels.push_back(path.substr(start, end == path.npos ? path.npos : end - start));
        if (end == path.npos)
            break;
        start = end + 1;
    }
    if (levels.size() > 1 && levels.front().empty())
        levels.erase(levels.begin());
    if (levels.back().empty())
        levels.pop_back();
    if (levels.size() > kMaxKeyDepth)
        return std::nullopt;
    for (auto level : levels) {
        if (level.empty() || level.size() > kMaxKeyNameLength)
            return std::nullopt;
    }
    return KeyPath{std::move(levels)};
}

// A prepared statement; every outside text is a bound parameter.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) {
        rc_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr);
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool prepared() const { return rc_ == SQLITE_OK; }
    int error() const { return rc_; }

    // Binds bytes that stay alive until the statement has run.
    void bindBlob(int index, const void* data, std::size_t size) {
        if (rc_ != SQLITE_OK)
            return;
        if (size == 0)
            rc_ = sqlite3_bind_zeroblob(stmt_, index, 0); // empty, not NULL
        else
            rc_ = sqlite3_bind_blob64(stmt_, index, data, size, SQLITE_STATIC);
    }
    void bindBlob(int index, const std::string& bytes) {
        bindBlob(index, bytes.data(), bytes.size());
    }
    void bindInt(int index, int64_t value) {
        if (rc_ == SQLITE_OK)
            rc_ = sqlite3_bind_int64(stmt_, index, value);
    }

    // SQLITE_ROW, SQLITE_DONE or an error.
    int step() {
        if (rc_ != SQLITE_OK)
            return rc_;
        int rc = sqlite3_step(stmt_);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            rc_ = rc;
        return rc;
    }

    int64_t integer(int column) const { return sqlite3_column_int64(stmt_, column); }
    std::vector<uint8_t> blob(int column) const {
        auto data = static_cast<const uint8_t*>(sqlite3_column_blob(stmt_, column));
        auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column));
        return data ? std::vector<uint8_t>(data, data + size) : std::vector<uint8_t>();
    }
    std::string ascii(int column) const {
        auto data = sqlite3_column_text(stmt_, column);
        return data ? std::string(reinterpret_cast<const char*>(data)) : std::string();
    }
    std::u16string text(int column) const {
        auto data = static_cast<const uint8_t*>(sqlite3_column_blob(stmt_, column));
        auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column));
        return data ? fromUtf16leBytes(data, size) : std::u16string();
    }

private:
    sqlite3_stmt* stmt_ = nullptr;
    int rc_ = SQLITE_OK;
};

int execute(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

// A transaction that rolls back unless committed.
class Transaction {
public:
    Transaction(sqlite3* db, bool write) : db_(db) {
        rc_ = execute(db, write ? "BEGIN IMMEDIATE" : "BEGIN");
    }
    ~Transaction() {
        if (rc_ == SQLITE_OK && !done_)
            execute(db_, "ROLLBACK");
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    int began() const { return rc_; }
    int commit() {
        done_ = true;
        int rc = execute(db_, "COMMIT");
        if (rc != SQLITE_OK)
            execute(db_, "ROLLBACK");
        return rc;
    }

private:
    sqlite3* db_;
    int rc_;
    bool done_ = false;
};

// Folder 0700, created when missing, narrowed when wider.
bool preparePrivateFolder(const fs::path& folder) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    if ((info.st_mode & 07777) != 0700)
        ::chmod(folder.c_str(), 0700);
    return true;
}

// SQLite gives the -wal and -shm files the mode of the database file, so
// creating that one with 0600 keeps all three private whatever the umask.
bool preparePrivateFile(const fs::path& file) {
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && (info.st_mode & 07777) != 0600)
        ::fchmod(fd, 0600);
    ::close(fd);
    for (const char* suffix : {"-wal", "-shm"}) {
        fs::path companion = file;
        companion += suffix;
        if (::stat(companion.c_str(), &info) == 0 && (info.st_mode & 07777) != 0600)
            ::chmod(companion.c_str(), 0600);
    }
    return true;
}

const char* hiveFileName(Hive hive) {
    return hive == Hive::LocalMachine ? "HKEY_LOCAL_MACHINE.db" : "HKEY_CURRENT_USER.db";
}

} // namespace

struct StoredValue {
    ValueType type;
    std::vector<uint8_t> data;
};

class RegistryHive : public std::enable_shared_from_this<RegistryHive> {
public:
    explicit RegistryHive(sqlite3* db) : db_(db) {}
    ~RegistryHive() { sqlite3_close_v2(db_); }
    RegistryHive(const RegistryHive&) = delete;
    RegistryHive& operator=(const RegistryHive&) = delete;

    static std::shared_ptr<RegistryHive> open(const fs::path& file, RegStatus& status);

    RegistryKey makeKey(std::u16string path) {
        return RegistryKey(shared_from_this(), std::move(path));
    }

    RegStatus openKey(const KeyPath& path, bool create);
    RegStatus deleteKey(const KeyPath& path);
    RegResult<StoredValue> read(std::u16string_view keyPath, std::u16string_view name);
    RegResult<ValueInfo> info(std::u16string_view keyPath, std::u16string_view name);
    RegStatus write(std::u16string_view keyPath, std::u16string_view name, ValueType type,
                    const void* data, std::size_t size);
    RegStatus remove(std::u16string_view keyPath, std::u16string_view name);
    RegResult<std::vector<ValueInfo>> values(std::u16string_view keyPath);
    RegResult<std::vector<std::u16string>> subKeys(std::u16string_view keyPath);

private:
    RegStatus initialise();
    // Ok when the key exists, NotFound when not, or the error.
    RegStatus keyExists(const std::string& foldedPath);

    std::mutex mutex_;
    sqlite3* db_;
};

std::shared_ptr<RegistryHive> RegistryHive::open(const fs::path& file, RegStatus& status) {
    status = RegStatus::CannotOpen;
    if (!preparePrivateFile(file))
        return nullptr;
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    auto hive = std::make_shared<RegistryHive>(db); // closes db, even when the open failed
    if (rc != SQLITE_OK)
        return nullptr;
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    // Switching a new database to WAL while another process opens it too can
    // fail at once with SQLITE_BUSY instead of waiting (SQLite skips the busy
    // handler where waiting could deadlock), so the set-up is retried within
    // the same time limit.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
    while ((status = hive->initialise()) == RegStatus::Busy &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return status == RegStatus::Ok ? hive : nullptr;
}

RegStatus RegistryHive::initialise() {
    // Ours, a new empty database, or someone else's.
    auto inspect = [this](int64_t& application, int64_t& version, int64_t& objects) {
        Statement query(db_, "SELECT (SELECT application_id FROM pragma_application_id),"
                             " (SELECT user_version FROM pragma_user_version),"
                             " (SELECT count(*) FROM sqlite_schema)");
        int rc = query.step();
        if (rc == SQLITE_ROW) {
            application = query.integer(0);
            version = query.integer(1);
            objects = query.integer(2);
        }
        return rc;
    };
    int64_t application = 0, version = 0, objects = 0;
    if (int rc = inspect(application, version, objects); rc != SQLITE_ROW)
        return statusOf(rc) == RegStatus::Busy ? RegStatus::Busy : RegStatus::CannotOpen;
    if (application != 0 || objects != 0) {
        if (application != kApplicationId || version != kSchemaVersion)
            return RegStatus::CannotOpen; // someone else's file: left as it is
    }

    // Switching a new database to WAL takes the write lock.
    {
        Statement wal(db_, "PRAGMA journal_mode=WAL");
        int rc = wal.step();
        if (rc != SQLITE_ROW)
            return statusOf(rc) == RegStatus::Busy ? RegStatus::Busy : RegStatus::CannotOpen;
        if (wal.ascii(0) != "wal")
            return RegStatus::CannotOpen;
    }
    if (int rc = execute(db_, "PRAGMA synchronous=FULL"); rc != SQLITE_OK)
        return RegStatus::CannotOpen;
    if (application == kApplicationId)
        return RegStatus::Ok;

    // New database: another process may be creating the same one right now.
    Transaction transaction(db_, true);
    if (transaction.began() != SQLITE_OK)
        return statusOf(transaction.began());
    if (int rc = inspect(application, version, objects); rc != SQLITE_ROW)
        return RegStatus::CannotOpen;
    if (application == kApplicationId && version == kSchemaVersion)
        return RegStatus::Ok;
    if (application != 0 || objects != 0)
        return RegStatus::CannotOpen;
    const std::string stamp = "PRAGMA application_id=" + std::to_string(kApplicationId) +
                              "; PRAGMA user_version=" + std::to_string(kSchemaVersion) + ";";
    if (execute(db_, kSchema) != SQLITE_OK || execute(db_, stamp.c_str()) != SQLITE_OK)
        return RegStatus::CannotOpen;
    return statusOf(transaction.commit());
}

RegStatus RegistryHive::keyExists(const std::string& foldedPath) {
    Statement query(db_, "SELECT 1 FROM keys WHERE path = ?1");
    query.bindBlob(1, foldedPath);
    int rc = query.step();
    if (rc == SQLITE_ROW)
        return RegStatus::Ok;
    return rc == SQLITE_DONE ? RegStatus::NotFound : statusOf(rc);
}

RegStatus RegistryHive::openKey(const KeyPath& path, bool create) {
    std::lock_guard lock(mutex_);
    const std::string folded = utf16leBytes(path.folded());
    RegStatus status = keyExists(folded);
    if (status != RegStatus::NotFound || !create)
        return status;

    Transaction transaction(db_, true);
    if (transaction.began() != SQLITE_OK)
        return statusOf(transaction.began());
    std::string parent; // the root
    for (std::size_t depth = 1; depth <= path.levels.size(); ++depth) {
        const std::string level = utf16leBytes(path.foldedPrefix(depth));
        const std::string name = utf16leBytes(path.levels[depth - 1]);
        Statement insert(db_, "INSERT INTO keys(path, parent, name) VALUES(?1, ?2, ?3)"
                              " ON CONFLICT(path) DO NOTHING");
        insert.bindBlob(1, level);
        insert.bindBlob(2, parent);
        insert.bindBlob(3, name);
        if (int rc = insert.step(); rc != SQLITE_DONE)
            return statusOf(rc);
        parent = level;
    }
    return statusOf(transaction.commit());
}

RegStatus RegistryHive::deleteKey(const KeyPath& path) {
    std::lock_guard lock(mutex_);
    const std::string folded = utf16leBytes(path.folded());
    // Every descendant's path starts with the key's path and "\": in UTF-16LE
    // bytes these are exactly the blobs from <path>5C00 up to <path>5C01.
    const std::string first = folded + std::string("\x5c\x00", 2);
    const std::string last = folded + std::string("\x5c\x01", 2);

    Transaction transaction(db_, true);
    if (transaction.began() != SQLITE_OK)
        return statusOf(transaction.began());
    if (RegStatus status = keyExists(folded); status != RegStatus::Ok)
        return status;
    for (const char* sql : {"DELETE FROM vals WHERE key = ?1 OR (key >= ?2 AND key < ?3)",
                            "DELETE FROM keys WHERE path = ?1 OR (path >= ?2 AND path < ?3)"}) {
        Statement remove(db_, sql);
        remove.bindBlob(1, folded);
        remove.bindBlob(2, first);
        remove.bindBlob(3, last);
        if (int rc = remove.step(); rc != SQLITE_DONE)
            return statusOf(rc);
    }
    return statusOf(transaction.commit());
}

RegResult<StoredValue> RegistryHive::read(std::u16string_view keyPath, std::u16string_view name) {
    std::lock_guard lock(mutex_);
    const std::string key = utf16leBytes(foldCase(keyPath));
    const std::string folded = utf16leBytes(foldCase(name));
    Statement query(db_, "SELECT type, data FROM vals WHERE key = ?1 AND folded = ?2");
    query.bindBlob(1, key);
    query.bindBlob(2, folded);
    int rc = query.step();
    if (rc == SQLITE_DONE)
        return {RegStatus::NotFound, {}};
    if (rc != SQLITE_ROW)
        return {statusOf(rc), {}};
    return {RegStatus::Ok, {static_cast<ValueType>(query.integer(0)), query.blob(1)}};
}

RegResult<ValueInfo> RegistryHive::info(std::u16string_view keyPath, std::u16string_view name) {
    std::lock_guard lock(mutex_);
    const std::string key = utf16leBytes(foldCase(keyPath));
    const std::string folded = utf16leBytes(foldCase(name));
    Statement query(db_,
                    "SELECT name, type, length(data) FROM vals WHERE key = ?1 AND folded = ?2");
    query.bindBlob(1, key);
    query.bindBlob(2, folded);
    int rc = query.step();
    if (rc == SQLITE_DONE)
        return {RegStatus::NotFound, {}};
    if (rc != SQLITE_ROW)
        return {statusOf(rc), {}};
    return {RegStatus::Ok,
            {query.text(0), static_cast<ValueType>(query.integer(1)),
             static_cast<std::size_t>(query.integer(2))}};
}

RegStatus RegistryHive::write(std::u16string_view keyPath, std::u16string_view name, ValueType type,
                              const void* data, std::size_t size) {
    std::lock_guard lock(mutex_);
    const std::string key = utf16leBytes(foldCase(keyPath));
    const std::string folded = utf16leBytes(foldCase(name));
    const std::string display = utf16leBytes(name);

    Transaction transaction(db_, true);
    if (transaction.began() != SQLITE_OK)
        return statusOf(transaction.began());
    // A key deleted since it was opened stays deleted.
    if (RegStatus status = keyExists(key); status != RegStatus::Ok)
        return status;
    // The name keeps the spelling it was first written with.
    Statement upsert(db_, "INSERT INTO vals(key, folded, name, type, data)"
                          " VALUES(?1, ?2, ?3, ?4, ?5) ON CONFLICT(key, folded)"
                          " DO UPDATE SET type = excluded.type, data = excluded.data");
    upsert.bindBlob(1, key);
    upsert.bindBlob(2, folded);
    upsert.bindBlob(3, display);
    upsert.bindInt(4, static_cast<int64_t>(type));
    upsert.bindBlob(5, data, size);
    if (int rc = upsert.step(); rc != SQLITE_DONE)
        return statusOf(rc);
    return statusOf(transaction.commit());
}

RegStatus RegistryHive::remove(std::u16string_view keyPath, std::u16string_view name) {
    std::lock_guard lock(mutex_);
    const std::string key = utf16leBytes(foldCase(keyPath));
    const std::string folded = utf16leBytes(foldCase(name));
    Transaction transaction(db_, true);
    if (transaction.began() != SQLITE_OK)
        return statusOf(transaction.began());
    Statement remove(db_, "DELETE FROM vals WHERE key = ?1 AND folded = ?2");
    remove.bindBlob(1, key);
    remove.bindBlob(2, folded);
    if (int rc = remove.step(); rc != SQLITE_DONE)
        return statusOf(rc);
    if (sqlite3_changes(db_) == 0)
        return RegStatus::NotFound;
    return statusOf(transaction.commit());
}

RegResult<std::vector<ValueInfo>> RegistryHive::values(std::u16string_view keyPath) {
    std::lock_guard lock(mutex_);
    const std::string key = utf16leBytes(foldCase(keyPath));
    Transaction transaction(db_, false); // one snapshot for both queries
    if (transaction.began() != SQLITE_OK)
        return {statusOf(transaction.began()), {}};
    if (RegStatus status = keyExists(key); status != RegStatus::Ok)
        return {status, {}};
    // In the order the values were created, as the system enumerates them.
    Statement query(db_, "SELECT name, type, length(data) FROM vals WHERE key = ?1 ORDER BY id");
    query.bindBlob(1, key);
    RegResult<std::vector<ValueInfo>> result;
    int rc;
    while ((rc = query.step()) == SQLITE_ROW) {
        result.value.push_back({query.text(0), static_cast<ValueType>(query.integer(1)),
                                static_cast<std::size_t>(query.integer(2))});
    }
    if (rc != SQLITE_DONE)
        return {statusOf(rc), {}};
    return result;
}

RegResult<std::vector<std::u16string>> RegistryHive::subKeys(std::u16string_view keyPath) {
    std::lock_guard lock(mutex_);
    const std::string key = utf16leBytes(foldCase(keyPath));
    Transaction transaction(db_, false);
    if (transaction.began() != SQLITE_OK)
        return {statusOf(transaction.began()), {}};
    if (RegStatus status = keyExists(key); status != RegStatus::Ok)
        return {status, {}};
    Statement query(db_, "SELECT name FROM keys WHERE parent = ?1");
    query.bindBlob(1, key);
    RegResult<std::vector<std::u16string>> result;
    int rc;
    while ((rc = query.step()) == SQLITE_ROW)
        result.value.push_back(query.text(0));
    if (rc != SQLITE_DONE)
        return {statusOf(rc), {}};
    // Sorted without case, by code unit (the stored bytes are little-endian,
    // so they do not sort that way themselves).
    std::sort(
        result.value.begin(), result.value.end(),
        [](const std::u16string& a, const std::u16string& b) { return foldCase(a) < foldCase(b); });
    return result;
}

// RegistryKey

namespace {

bool validValueName(std::u16string_view name) {
    return name.size() <= kMaxValueNameLength;
}

template <typename T> RegResult<T> failure(RegStatus status) {
    return {status, T{}};
}

} // namespace

RegResult<std::vector<uint8_t>> RegistryKey::readBinary(std::u16string_view name) const {
    if (!validValueName(name))
        return failure<std::vector<uint8_t>>(RegStatus::InvalidArgument);
    auto stored = hive_->read(path_, name);
    if (!stored.ok())
        return failure<std::vector<uint8_t>>(stored.status);
    if (stored.value.type != ValueType::Binary)
        return failure<std::vector<uint8_t>>(RegStatus::WrongType);
    return {RegStatus::Ok, std::move(stored.value.data)};
}

RegResult<std::u16string> RegistryKey::readString(std::u16string_view name) const {
    if (!validValueName(name))
        return failure<std::u16string>(RegStatus::InvalidArgument);
    auto stored = hive_->read(path_, name);
    if (!stored.ok())
        return failure<std::u16string>(stored.status);
    if (stored.value.type != ValueType::String)
        return failure<std::u16string>(RegStatus::WrongType);
    const auto& data = stored.value.data;
    if (data.size() % 2 != 0)
        return failure<std::u16string>(RegStatus::InvalidData);
    std::u16string text = fromUtf16leBytes(data.data(), data.size());
    // One terminating NUL is part of the stored form; NULs before it belong
    // to the text.
    if (!text.empty() && text.back() == u'\0')
        text.pop_back();
    return {RegStatus::Ok, std::move(text)};
}

RegResult<uint32_t> RegistryKey::readDWord(std::u16string_view name) const {
    if (!validValueName(name))
        return failure<uint32_t>(RegStatus::InvalidArgument);
    auto stored = hive_->read(path_, name);
    if (!stored.ok())
        return failure<uint32_t>(stored.status);
    if (stored.value.type != ValueType::DWord)
        return failure<uint32_t>(RegStatus::WrongType);
    const auto& data = stored.value.data;
    if (data.size() != 4)
        return failure<uint32_t>(RegStatus::InvalidData);
    uint32_t value = uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 |
                     uint32_t(data[3]) << 24;
    return {RegStatus::Ok, value};
}

RegResult<std::vector<std::u16string>>
RegistryKey::readMultiString(std::u16string_view name) const {
    using List = std::vector<std::u16string>;
    if (!validValueName(name))
        return failure<List>(RegStatus::InvalidArgument);
    auto stored = hive_->read(path_, name);
    if (!stored.ok())
        return failure<List>(stored.status);
    if (stored.value.type != ValueType::MultiString)
        return failure<List>(RegStatus::WrongType);
    const auto& data = stored.value.data;
    if (data.size() % 2 != 0)
        return failure<List>(RegStatus::InvalidData);
    // Strings end with a NUL; an empty string ends the list. A list whose
    // final NULs are missing still yields its strings.
    List list;
    std::u16string current;
    for (char16_t unit : fromUtf16leBytes(data.data(), data.size())) {
        if (unit != u'\0') {
            current += unit;
        } else if (current.empty()) {
            break;
        } else {
            list.push_back(std::move(current));
            current.clear();
        }
    }
    if (!current.empty())
        list.push_back(std::move(current));
    return {RegStatus::Ok, std::move(list)};
}

RegResult<ValueInfo> RegistryKey::valueInfo(std::u16string_view name) const {
    if (!validValueName(name))
        return failure<ValueInfo>(RegStatus::InvalidArgument);
    return hive_->info(path_, name);
}

RegStatus RegistryKey::writeBinary(std::u16string_view name, const std::vector<uint8_t>& data) {
    return writeBinary(name, data.data(), data.size());
}

RegStatus RegistryKey::writeBinary(std::u16string_view name, const void* data, std::size_t size) {
    if (!validValueName(name) || (data == nullptr && size != 0))
        return RegStatus::InvalidArgument;
    return hive_->write(path_, name, ValueType::Binary, data, size);
}

RegStatus RegistryKey::writeString(std::u16string_view name, std::u16string_view value) {
    if (!validValueName(name))
        return RegStatus::InvalidArgument;
    const auto data = encodeString(value);
    return hive_->write(path_, name, ValueType::String, data.data(), data.size());
}

RegStatus RegistryKey::writeDWord(std::u16string_view name, uint32_t value) {
    if (!validValueName(name))
        return RegStatus::InvalidArgument;
    const uint8_t data[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16),
                             uint8_t(value >> 24)};
    return hive_->write(path_, name, ValueType::DWord, data, sizeof data);
}

RegStatus RegistryKey::writeMultiString(std::u16string_view name,
                                        const std::vector<std::u16string>& values) {
    if (!validValueName(name))
        return RegStatus::InvalidArgument;
    // The stored form cannot hold an empty string or one with a NUL in it:
    // such a list is refused rather than read back shortened.
    std::vector<uint8_t> data;
    for (const auto& value : values) {
        if (value.empty() || value.find(u'\0') != value.npos)
            return RegStatus::InvalidArgument;
        auto encoded = encodeString(value);
        data.insert(data.end(), encoded.begin(), encoded.end());
    }
    data.push_back(0);
    data.push_back(0);
    return hive_->write(path_, name, ValueType::MultiString, data.data(), data.size());
}

RegStatus RegistryKey::deleteValue(std::u16string_view name) {
    if (!validValueName(name))
        return RegStatus::InvalidArgument;
    return hive_->remove(path_, name);
}

RegResult<std::vector<ValueInfo>> RegistryKey::values() const {
    return hive_->values(path_);
}

RegResult<std::vector<std::u16string>> RegistryKey::subKeys() const {
    return hive_->subKeys(path_);
}

// Registry

Registry::Registry(std::filesystem::path stateRoot) : root_(std::move(stateRoot)) {}

Registry::~Registry() = default;

fs::path Registry::hiveFile(Hive which) const {
    return root_ / "registry" / hiveFileName(which);
}

std::shared_ptr<RegistryHive> Registry::hive(Hive which, RegStatus& status) {
    // Keys may be used from several threads; opening a hive must be too.
    static std::mutex slots;
    std::lock_guard lock(slots);
    auto& slot = hives_[which == Hive::LocalMachine ? 1 : 0];
    status = RegStatus::Ok;
    if (slot)
        return slot;
    // A hive that could not be opened is tried again on the next call.
    std::error_code error;
    fs::create_directories(root_, error);
    if (!preparePrivateFolder(root_ / "registry")) {
        status = RegStatus::CannotOpen;
        return nullptr;
    }
    slot = RegistryHive::open(hiveFile(which), status);
    return slot;
}

std::optional<RegistryKey> Registry::openKey(Hive which, std::u16string_view path, bool create,
                                             RegStatus* status) {
    RegStatus result = RegStatus::InvalidArgument;
    std::optional<RegistryKey> key;
    if (auto parsed = parseKeyPath(path)) {
        if (auto h = hive(which, result)) {
            result = h->openKey(*parsed, create);
            if (result == RegStatus::Ok)
                key = h->makeKey(parsed->display());
        }
    }
    if (status)
        *status = result;
    return key;
}

RegStatus Registry::deleteKey(Hive which, std::u16string_view path) {
    auto parsed = parseKeyPath(path);
    if (!parsed || parsed->levels.empty()) // the root key cannot be deleted
        return RegStatus::InvalidArgument;
    RegStatus status;
    auto h = hive(which, status);
    return h ? h->deleteKey(*parsed) : status;
}

const char* toString(RegStatus status) {
    switch (status) {
    case RegStatus::Ok:
        return "success";
    case RegStatus::NotFound:
        return "no such key or value";
    case RegStatus::AccessDenied:
        return "access denied";
    case RegStatus::InvalidData:
        return "the stored data is damaged";
    case RegStatus::Busy:
        return "the registry is busy";
    case RegStatus::WrongType:
        return "the value is of another type";
    case RegStatus::CannotOpen:
        return "the registry hive cannot be opened";
    case RegStatus::InvalidArgument:
        return "invalid key path or value name";
    }
    return "unknown registry error";
}

} // namespace velkoran::platform
