#pragma once
// The items of itemstore in one LMDB file: text data under text keys in the named database "DB",
// keys in ascending byte order. Readers run beside each other and beside the one writer LMDB allows
// at a time; every write is on disk when its call returns. No gRPC in here.

#include <chrono>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "basekit/error.h"

struct MDB_env;
struct MDB_txn;

namespace itemstore {

struct Item {
  std::string key;
  std::string data;
  bool operator==(const Item&) const = default;
};

class Store {
 public:
  // Space LMDB maps for the file at first. The file itself grows only as items are written; a write
  // that finds the map full doubles it and runs again, so that writes fail only when the disk is.
  static constexpr std::size_t kMapSize = std::size_t{1} << 30;

  // Opens the database file, creating it with mode 0600 when missing, and takes the file's exclusive
  // lock, waiting at most lock_wait for another process to let it go. LMDB shares a file between
  // processes; the lock keeps a second daemon away. Fails with "timeout" when the lock stays taken.
  // A file that holds more than map_size is mapped whole.
  static basekit::Result<std::unique_ptr<Store>> Open(const std::string& path, std::chrono::milliseconds lock_wait,
                                                      std::size_t map_size = kMapSize);

  // Closes the database and lets the file lock go. Every call must have returned.
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // Creates the bucket "DB" when it does not exist; the operations below need it.
  basekit::Result<void> CreateBucket();

  // The data under key; the empty text for a key that is not stored.
  basekit::Result<std::string> Get(std::string_view key) const;

  // Stores data under key, replacing earlier data. Fails with "key required" for an empty key and
  // "key too large" for a key longer than LMDB's limit (511 bytes).
  basekit::Result<void> Set(std::string_view key, std::string_view data);

  // Removes key; a key that is not stored is no error.
  basekit::Result<void> Delete(std::string_view key);

  // Every item, in ascending byte order of the keys.
  basekit::Result<std::vector<Item>> List() const;

  // Removes every item; the bucket stays.
  basekit::Result<void> DeleteAll();

  // The space mapped now.
  std::size_t MapSize() const;

 private:
  Store(MDB_env* env, int lock_fd);

  // Keys that LMDB cannot hold are never stored.
  bool Storable(std::string_view key) const;

  // Runs `work` (an LMDB return code) in a write transaction and commits it. When the map is full,
  // the transaction is dropped, the map doubled and the whole of it run again.
  basekit::Result<void> Update(const std::function<int(MDB_txn*)>& work);
  // Doubles the map, unless another writer has grown it past `full` already.
  basekit::Result<void> Grow(std::size_t full);

  MDB_env* env_;
  int lock_fd_;           // the database file, open only to hold its lock
  unsigned int dbi_ = 0;  // the handle of "DB"
  bool bucket_ = false;
  // LMDB maps the file anew only while no transaction of the process runs: every transaction holds
  // this shared, a growth holds it alone.
  mutable std::shared_mutex mapping_;
};

}  // namespace itemstore
