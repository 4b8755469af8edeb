#include "src/store.h"

#include <fcntl.h>
#include <lmdb.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <utility>

namespace itemstore {
namespace {

constexpr const char* kBucket = "DB";

// How often a taken file lock is tried again while waiting for it.
constexpr auto kLockRetry = std::chrono::milliseconds(20);

// LMDB's own codes are negative and have their own texts; positive codes are errno values, shown the
// way the rest of the system shows them.
basekit::Error LmdbError(int rc) {
  if (rc > 0) return basekit::Error(basekit::ErrnoText(rc));
  return basekit::Error(mdb_strerror(rc));
}

MDB_val Val(std::string_view text) { return MDB_val{text.size(), const_cast<char*>(text.data())}; }

std::string Text(const MDB_val& val) {
  return std::string(static_cast<const char*>(val.mv_data), val.mv_size);
}

// A transaction that is aborted unless committed.
class Txn {
 public:
  static basekit::Result<Txn> Begin(MDB_env* env, bool write) {
    MDB_txn* txn = nullptr;
    if (const int rc = mdb_txn_begin(env, nullptr, write ? 0 : MDB_RDONLY, &txn); rc != 0)
      return std::unexpected(LmdbError(rc));
    return Txn(txn);
  }
  Txn(Txn&& other) noexcept : txn_(std::exchange(other.txn_, nullptr)) {}
  Txn(const Txn&) = delete;
  Txn& operator=(const Txn&) = delete;
  ~Txn() {
    if (txn_ != nullptr) mdb_txn_abort(txn_);
  }

  MDB_txn* Get() const { return txn_; }

  // LMDB's return code; the transaction is gone either way.
  int Commit() { return mdb_txn_commit(std::exchange(txn_, nullptr)); }

 private:
  explicit Txn(MDB_txn* txn) : txn_(txn) {}
  MDB_txn* txn_;
};

basekit::Result<void> Lock(int fd, const std::string& path, std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return {};
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return std::unexpected(basekit::PathError("flock", path, errno));
    if (std::chrono::steady_clock::now() >= deadline) return basekit::Fail("timeout");
    std::this_thread::sleep_for(kLockRetry);
  }
}

}  // namespace

basekit::Result<std::unique_ptr<Store>> Store::Open(const std::string& path, std::chrono::milliseconds lock_wait,
                                                    std::size_t map_size) {
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(basekit::PathError("open", path, errno));
  if (auto locked = Lock(fd, path, lock_wait); !locked) {
    close(fd);
    return std::unexpected(locked.error());
  }

  MDB_env* env = nullptr;
  int rc = mdb_env_create(&env);
  if (rc == 0) rc = mdb_env_set_mapsize(env, map_size);
  if (rc == 0) rc = mdb_env_set_maxdbs(env, 1);
  // Each running read takes a reader slot (MDB_NOTLS ties slots to transactions, not threads, so
  // the server's thread pool does not hold them); leave room for many calls at once.
  if (rc == 0) rc = mdb_env_set_maxreaders(env, 1024);
  // No MDB_NOSYNC or MDB_NOMETASYNC: a commit returns only once it is on disk.
  if (rc == 0) rc = mdb_env_open(env, path.c_str(), MDB_NOSUBDIR | MDB_NOTLS, 0600);
  if (rc != 0) {
    if (env != nullptr) mdb_env_close(env);
    close(fd);
    return std::unexpected(LmdbError(rc));
  }
  return std::unique_ptr<Store>(new Store(env, fd));
}

Store::Store(MDB_env* env, int lock_fd) : env_(env), lock_fd_(lock_fd) {}

Store::~Store() {
  mdb_env_close(env_);
  close(lock_fd_);  // lets the lock go, after LMDB has let the file go
}

std::size_t Store::MapSize() const {
  MDB_envinfo info{};
  mdb_env_info(env_, &info);
  return info.me_mapsize;
}

basekit::Result<void> Store::Update(const std::function<int(MDB_txn*)>& work) {
  for (;;) {
    std::size_t mapped = 0;
    {
      std::shared_lock mapping(mapping_);
      mapped = MapSize();
      auto txn = Txn::Begin(env_, true);
      if (!txn) return std::unexpected(txn.error());
      int rc = work(txn->Get());
      if (rc == 0) rc = txn->Commit();
      if (rc == 0) return {};
      if (rc != MDB_MAP_FULL) return std::unexpected(LmdbError(rc));
    }  // the transaction is dropped before the map grows
    if (auto grown = Grow(mapped); !grown) return grown;
  }
}

basekit::Result<void> Store::Grow(std::size_t full) {
  std::unique_lock mapping(mapping_);
  const std::size_t now = MapSize();
  if (now > full) return {};  // another write grew it meanwhile
  if (now > SIZE_MAX / 2) return std::unexpected(LmdbError(MDB_MAP_FULL));
  if (const int rc = mdb_env_set_mapsize(env_, now * 2); rc != 0) {
    // The address space may not hold twice the map: map the old size again, so that the items stay
    // readable and the write fails alone.
    (void)mdb_env_set_mapsize(env_, now);
    return std::unexpected(LmdbError(rc));
  }
  return {};
}

basekit::Result<void> Store::CreateBucket() {
  MDB_dbi dbi = 0;
  if (auto created = Update([&](MDB_txn* txn) { return mdb_dbi_open(txn, kBucket, MDB_CREATE, &dbi); }); !created) {
    return created;
  }
  dbi_ = dbi;
  bucket_ = true;
  return {};
}

bool Store::Storable(std::string_view key) const {
  return !key.empty() && key.size() <= static_cast<std::size_t>(mdb_env_get_maxkeysize(env_));
}

basekit::Result<std::string> Store::Get(std::string_view key) const {
  if (!bucket_) return basekit::Fail("bucket not found");
  if (!Storable(key)) return std::string();
  std::shared_lock mapping(mapping_);
  auto txn = Txn::Begin(env_, false);
  if (!txn) return std::unexpected(txn.error());
  MDB_val k = Val(key);
  MDB_val data{};
  const int rc = mdb_get(txn->Get(), dbi_, &k, &data);
  if (rc == MDB_NOTFOUND) return std::string();
  if (rc != 0) return std::unexpected(LmdbError(rc));
  return Text(data);
}

basekit::Result<void> Store::Set(std::string_view key, std::string_view data) {
  if (!bucket_) return basekit::Fail("bucket not found");
  if (key.empty()) return basekit::Fail("key required");
  if (!Storable(key)) return basekit::Fail("key too large");
  return Update([&](MDB_txn* txn) {
    MDB_val k = Val(key);
    MDB_val v = Val(data);
    return mdb_put(txn, dbi_, &k, &v, 0);
  });
}

basekit::Result<void> Store::Delete(std::string_view key) {
  if (!bucket_) return basekit::Fail("bucket not found");
  if (!Storable(key)) return {};
  return Update([&](MDB_txn* txn) {
    MDB_val k = Val(key);
    const int rc = mdb_del(txn, dbi_, &k, nullptr);
    return rc == MDB_NOTFOUND ? 0 : rc;
  });
}

basekit::Result<std::vector<Item>> Store::List() const {
  if (!bucket_) return basekit::Fail("bucket not found");
  std::shared_lock mapping(mapping_);
  auto txn = Txn::Begin(env_, false);
  if (!txn) return std::unexpected(txn.error());
  MDB_cursor* cursor = nullptr;
  if (const int rc = mdb_cursor_open(txn->Get(), dbi_, &cursor); rc != 0)
    return std::unexpected(LmdbError(rc));
  std::vector<Item> items;
  MDB_val k{};
  MDB_val v{};
  int rc = mdb_cursor_get(cursor, &k, &v, MDB_FIRST);
  while (rc == 0) {
    items.push_back({Text(k), Text(v)});
    rc = mdb_cursor_get(cursor, &k, &v, MDB_NEXT);
  }
  mdb_cursor_close(cursor);
  if (rc != MDB_NOTFOUND) return std::unexpected(LmdbError(rc));
  return items;
}

basekit::Result<void> Store::DeleteAll() {
  if (!bucket_) return basekit::Fail("bucket not found");
  return Update([&](MDB_txn* txn) { return mdb_drop(txn, dbi_, 0); });
}

}  // namespace itemstore
