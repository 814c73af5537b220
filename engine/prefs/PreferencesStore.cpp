/*
 * Keeps key-value entries in two tables of one SQLite file, one plain and one encrypted. Calls
 * that touch a table get the shared connection from Db(), which opens the file and creates the
 * tables on first use and reopens when the data folder changes. Each call then prepares a
 * short-lived Statement, binds its parameters and steps it. Plain rows carry a type number that
 * typed reads must match. Encrypted rows pass through Seal on the way in and Open on the way out,
 * with their type hidden inside the sealed bytes.
 */
#include "engine/prefs/PreferencesStore.h"

#include <nettle/gcm.h>
#include <nettle/memops.h>
#include <nettle/sha2.h>
#include <sqlite3.h>
#include <sys/random.h>

#include <charconv>
#include <cstring>
#include <filesystem>
#include <functional>
#include <vector>

#include "engine/Application.h"
#include "engine/Assert.h"
#include "engine/Errors.h"
#include "engine/Settings.h"

namespace keel::engine {

namespace {

struct Database {
    sqlite3* db = nullptr;
    std::string path;
    ~Database() { Close(); }
    // Can be called repeatedly. No Statement may be alive at this point, because sqlite3_close
    // refuses to close a connection that still has unfinalised statements.
    void Close() {
        if (db) sqlite3_close(db);
        db = nullptr;
        path.clear();
    }
};

Database& TheDatabase() {
    static Database d;
    return d;
}

[[noreturn]] void Fail(sqlite3* db, const std::string& what) {
    throw IOError("preferences store: " + what + ": " + (db ? sqlite3_errmsg(db) : "no database"));
}

void Exec(sqlite3* db, const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        std::string text = message ? message : "error";
        // SQLite allocates the message, so it is copied and then released before the throw.
        sqlite3_free(message);
        throw IOError(std::string("preferences store: ") + text);
    }
}

sqlite3* Db() {
    Database& d = TheDatabase();
    std::string path = PreferencesStore::DatabasePath();
    // The path is worked out again on each call, so a changed data folder closes the old file and
    // opens the new one.
    if (d.db && d.path == path) return d.db;
    d.Close();
    std::error_code ec;
    // The error code is not looked at: if the folder could not be made, the open below fails and
    // reports the path.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails. The message belongs to that
        // handle, so it is copied before the handle is closed.
        std::string message = db ? sqlite3_errmsg(db) : "cannot open";
        if (db) sqlite3_close(db);
        throw IOError("preferences store: cannot open " + path + ": " + message);
    }
    try {
        // Waits up to 5 seconds for another connection's lock before a statement fails as busy.
        sqlite3_busy_timeout(db, 5000);
        // WAL with full synchronous commits: each write is on disk when its statement returns.
        Exec(db, "PRAGMA journal_mode=WAL");
        Exec(db, "PRAGMA synchronous=FULL");
        // The value column has no declared type, so SQLite keeps text, integers and reals as they
        // were bound.
        Exec(db,
             "CREATE TABLE IF NOT EXISTS prefs (key TEXT PRIMARY KEY NOT NULL, type INTEGER NOT "
             "NULL, value)");
        Exec(db,
             "CREATE TABLE IF NOT EXISTS obscured (key TEXT PRIMARY KEY NOT NULL, value BLOB NOT "
             "NULL)");
    } catch (...) {
        // The handle is not yet in the shared Database, so nothing else would close it.
        sqlite3_close(db);
        throw;
    }
    // Stored only once setup has succeeded, so a later call never picks up a half-prepared
    // connection.
    d.db = db;
    d.path = path;
    return db;
}

// One prepared statement, finalised on scope exit.
class Statement {
public:
    Statement(sqlite3* database, const char* sql) : db(database) {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) Fail(db, "prepare");
    }
    ~Statement() { sqlite3_finalize(stmt); }
    Statement& Text(int i, const std::string& v) {
        // SQLITE_TRANSIENT makes SQLite take its own copy, so the caller's string need not outlive
        // this call. Blob does the same.
        sqlite3_bind_text(stmt, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement& Int(int i, int64_t v) {
        sqlite3_bind_int64(stmt, i, v);
        return *this;
    }
    Statement& Real(int i, double v) {
        sqlite3_bind_double(stmt, i, v);
        return *this;
    }
    Statement& Blob(int i, const std::vector<uint8_t>& v) {
        sqlite3_bind_blob(stmt, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    // True means a row is ready to read, false means the statement has finished. Any other result
    // throws, including a lock that outlasted the busy timeout.
    bool Step() {
        int rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        Fail(db, "write");
    }
    sqlite3_stmt* get() const { return stmt; }

private:
    sqlite3* db;
    sqlite3_stmt* stmt = nullptr;
};

// These numbers are stored in the type column and repeated as literals in the SELECTs below, so
// changing one makes existing rows unreadable.
enum : int { kString = 0, kInt = 1, kFloat = 2 };

// Binds the key and type, and leaves parameter 3 to the callback. The key alone is the primary
// key, so a write replaces an entry of another type: after SetString then SetInt on one key,
// GetString returns its fallback.
void Put(const std::string& key, int type, const std::function<void(Statement&)>& bind) {
    Statement s(Db(), "INSERT OR REPLACE INTO prefs (key, type, value) VALUES (?1, ?2, ?3)");
    s.Text(1, key).Int(2, type);
    bind(s);
    s.Step();
}

}  // namespace

std::string PreferencesStore::DatabasePath() {
    std::string base = Application::persistentDataPath();
    if (base.empty()) base = ".";
    return (std::filesystem::path(base) / "prefs.sqlite").string();
}

void PreferencesStore::Close() {
    TheDatabase().Close();
}

void PreferencesStore::SetString(const std::string& key, const std::string& value) {
    KEEL_ASSERT_MAIN_THREAD();
    Put(key, kString, [&](Statement& s) { s.Text(3, value); });
}
void PreferencesStore::SetInt(const std::string& key, int32_t value) {
    KEEL_ASSERT_MAIN_THREAD();
    Put(key, kInt, [&](Statement& s) { s.Int(3, value); });
}
void PreferencesStore::SetFloat(const std::string& key, float value) {
    KEEL_ASSERT_MAIN_THREAD();
    Put(key, kFloat, [&](Statement& s) { s.Real(3, value); });
}

std::string PreferencesStore::GetString(const std::string& key, const std::string& fallback) {
    KEEL_ASSERT_MAIN_THREAD();
    Statement s(Db(), "SELECT value FROM prefs WHERE key = ?1 AND type = 0");
    s.Text(1, key);
    if (!s.Step()) return fallback;
    auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0));
    // The size is asked for after the text, since fetching the text may convert the value and
    // change its length. Using the size keeps embedded zero bytes.
    int size = sqlite3_column_bytes(s.get(), 0);
    return text ? std::string(text, static_cast<size_t>(size)) : std::string();
}
int32_t PreferencesStore::GetInt(const std::string& key, int32_t fallback) {
    KEEL_ASSERT_MAIN_THREAD();
    Statement s(Db(), "SELECT value FROM prefs WHERE key = ?1 AND type = 1");
    s.Text(1, key);
    return s.Step() ? static_cast<int32_t>(sqlite3_column_int64(s.get(), 0)) : fallback;
}
float PreferencesStore::GetFloat(const std::string& key, float fallback) {
    KEEL_ASSERT_MAIN_THREAD();
    Statement s(Db(), "SELECT value FROM prefs WHERE key = ?1 AND type = 2");
    s.Text(1, key);
    return s.Step() ? static_cast<float>(sqlite3_column_double(s.get(), 0)) : fallback;
}
bool PreferencesStore::HasKey(const std::string& key) {
    KEEL_ASSERT_MAIN_THREAD();
    // No type filter here, so an entry of any type counts, even where a typed getter would return
    // its fallback.
    Statement s(Db(), "SELECT 1 FROM prefs WHERE key = ?1");
    s.Text(1, key);
    return s.Step();
}
void PreferencesStore::DeleteKey(const std::string& key) {
    KEEL_ASSERT_MAIN_THREAD();
    Statement s(Db(), "DELETE FROM prefs WHERE key = ?1");
    s.Text(1, key);
    s.Step();
}
void PreferencesStore::DeleteAll() {
    KEEL_ASSERT_MAIN_THREAD();
    Statement s(Db(), "DELETE FROM prefs");
    s.Step();
}

// ---- obscured store ----

namespace {

// A sealed value is the nonce, then the encrypted type byte and payload, then the tag. The
// overhead is 12 + 1 + 16 = 29 bytes, so a 3-byte payload is stored as 32.
constexpr size_t kNonce = 12;
constexpr size_t kTag = 16;

// Hashes a fixed label and the setting into a 32-byte key. The setting is read each time, so after
// it changes, values sealed earlier no longer decode.
void ObscuredKey(uint8_t out[32]) {
    std::string secret = Settings::Global().GetString("prefs.obscuredKey");
    if (secret.empty())
        throw InvalidOperationError("the setting prefs.obscuredKey is missing or empty");
    sha256_ctx ctx;
    sha256_init(&ctx);
    static const char domain[] = "keel obscured preferences v1";
    // sizeof counts the label's closing zero byte, which is therefore part of the hash; leaving it
    // out would give a different key.
    sha256_update(&ctx, sizeof domain, reinterpret_cast<const uint8_t*>(domain));
    sha256_update(&ctx, secret.size(), reinterpret_cast<const uint8_t*>(secret.data()));
    sha256_digest(&ctx, 32, out);
}

std::vector<uint8_t> Seal(const std::string& key, char type, const std::string& payload) {
    uint8_t k[32];
    ObscuredKey(k);
    std::vector<uint8_t> out(kNonce + 1 + payload.size() + kTag);
    // Each seal draws a new nonce, because GCM must not use one twice under the same key. Equal
    // values therefore differ when stored.
    if (getrandom(out.data(), kNonce, 0) != static_cast<ssize_t>(kNonce))
        throw IOError("obscured store: no random numbers");
    std::vector<uint8_t> plain(1 + payload.size());
    plain[0] = static_cast<uint8_t>(type);
    std::memcpy(plain.data() + 1, payload.data(), payload.size());
    gcm_aes256_ctx ctx;
    gcm_aes256_set_key(&ctx, k);
    gcm_aes256_set_iv(&ctx, kNonce, out.data());
    // The entry's name is authenticated but not encrypted, so a value copied to another key's row
    // fails to open. GCM needs this data after the nonce and before the payload.
    gcm_aes256_update(&ctx, key.size(), reinterpret_cast<const uint8_t*>(key.data()));
    gcm_aes256_encrypt(&ctx, plain.size(), out.data() + kNonce, plain.data());
    gcm_aes256_digest(&ctx, kTag, out.data() + kNonce + plain.size());
    return out;
}

// The type tag and payload, or false when the value does not decode under this key.
bool Open(const std::string& key, const uint8_t* data, size_t size, char* type,
          std::string* payload) {
    // Shorter input could not hold a type byte. Past this check n is at least 1, so plain[0]
    // exists and n - 1 cannot wrap.
    if (size < kNonce + 1 + kTag) return false;
    uint8_t k[32];
    ObscuredKey(k);
    size_t n = size - kNonce - kTag;
    std::vector<uint8_t> plain(n);
    gcm_aes256_ctx ctx;
    gcm_aes256_set_key(&ctx, k);
    gcm_aes256_set_iv(&ctx, kNonce, data);
    gcm_aes256_update(&ctx, key.size(), reinterpret_cast<const uint8_t*>(key.data()));
    gcm_aes256_decrypt(&ctx, n, plain.data(), data + kNonce);
    uint8_t tag[kTag];
    gcm_aes256_digest(&ctx, kTag, tag);
    // The outputs are written only after the tag matches. memeql_sec returns nonzero for equal
    // bytes and takes the same time wherever they differ.
    if (!memeql_sec(tag, data + kNonce + n, kTag)) return false;
    *type = static_cast<char>(plain[0]);
    payload->assign(reinterpret_cast<const char*>(plain.data() + 1), n - 1);
    return true;
}

void PutObscured(const std::string& key, char type, const std::string& payload) {
    // Sealing comes first, so a missing setting throws before the database is opened.
    auto sealed = Seal(key, type, payload);
    Statement s(Db(), "INSERT OR REPLACE INTO obscured (key, value) VALUES (?1, ?2)");
    s.Text(1, key).Blob(2, sealed);
    s.Step();
}

// False covers no row, an empty value and one that does not decode. The key setting is read only
// when a row is found, so an absent entry reads as absent without it.
bool GetObscured(const std::string& key, char* type, std::string* payload) {
    Statement s(Db(), "SELECT value FROM obscured WHERE key = ?1");
    s.Text(1, key);
    if (!s.Step()) return false;
    auto* data = static_cast<const uint8_t*>(sqlite3_column_blob(s.get(), 0));
    int size = sqlite3_column_bytes(s.get(), 0);
    // The blob belongs to the statement, so it is decoded while s is still alive.
    return data && Open(key, data, static_cast<size_t>(size), type, payload);
}

std::string DoubleText(double v) {
    char buffer[64];
    // Without a precision, to_chars gives the shortest text that reads back to the same double,
    // such as 0.1. It writes no terminator, so r.ptr marks the end.
    auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
    return std::string(buffer, r.ptr);
}

}  // namespace

void ObscuredPreferences::SetString(const std::string& key, const std::string& value) {
    PutObscured(key, 's', value);
}
void ObscuredPreferences::SetDouble(const std::string& key, double value) {
    // The double is kept as its raw 8 bytes in host order, so it reads back bit for bit.
    std::string bytes(sizeof value, '\0');
    std::memcpy(bytes.data(), &value, sizeof value);
    PutObscured(key, 'd', bytes);
}
std::string ObscuredPreferences::GetString(const std::string& key, const std::string& fallback) {
    char type;
    std::string payload;
    if (!GetObscured(key, &type, &payload)) return fallback;
    if (type == 's') return payload;
    if (type == 'd' && payload.size() == sizeof(double)) {
        double v;
        std::memcpy(&v, payload.data(), sizeof v);
        return DoubleText(v);
    }
    return fallback;
}
double ObscuredPreferences::GetDouble(const std::string& key, double fallback) {
    char type;
    std::string payload;
    if (!GetObscured(key, &type, &payload)) return fallback;
    if (type == 'd' && payload.size() == sizeof(double)) {
        double v;
        std::memcpy(&v, payload.data(), sizeof v);
        return v;
    }
    if (type == 's') {
        double v;
        auto r = std::from_chars(payload.data(), payload.data() + payload.size(), v);
        // The whole text must be a number: "2.5" gives 2.5, while "2.5x", " 2.5", empty text and
        // the out-of-range "1e999" give the fallback.
        if (r.ec == std::errc() && r.ptr == payload.data() + payload.size()) return v;
    }
    return fallback;
}
bool ObscuredPreferences::HasKey(const std::string& key) {
    char type;
    std::string payload;
    return GetObscured(key, &type, &payload);
}
void ObscuredPreferences::DeleteKey(const std::string& key) {
    // Nothing is decoded here, so a row that no longer opens can still be removed.
    Statement s(Db(), "DELETE FROM obscured WHERE key = ?1");
    s.Text(1, key);
    s.Step();
}
void ObscuredPreferences::DeleteAll() {
    Statement s(Db(), "DELETE FROM obscured");
    s.Step();
}

}  // namespace keel::engine
