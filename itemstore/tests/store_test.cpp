// The store against a database file in a temporary folder.

#include "src/store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace itemstore {
namespace {

using std::chrono::milliseconds;

// Gives each test a new folder with an open store in it. Tests that need the file's lock
// themselves reset store_ first.
class StoreTest : public testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp puts the real name in place of the X's.
    char pattern[] = "/tmp/itemstore_store_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    path_ = folder_ + "/itemstore.db";
    store_ = OpenStore();
  }
  void TearDown() override {
    // Closed before its folder is removed, so that LMDB no longer has the files open. Resetting a
    // store that a test has already closed does nothing.
    store_.reset();
    std::filesystem::remove_all(folder_);
  }

  // Returns null when the open fails; EXPECT is used because ASSERT needs a function that returns
  // void. The text after << is evaluated only on failure, so error() is not asked of a result that
  // holds a value.
  std::unique_ptr<Store> OpenStore() {
    auto store = Store::Open(path_, milliseconds(200));
    EXPECT_TRUE(store) << store.error().Text();
    if (!store) return nullptr;
    auto bucket = (*store)->CreateBucket();
    EXPECT_TRUE(bucket) << bucket.error().Text();
    return std::move(*store);
  }

  std::string Get(std::string_view key) {
    auto data = store_->Get(key);
    EXPECT_TRUE(data) << data.error().Text();
    // A marker that differs from the empty text, which is the normal answer for a key that is not
    // stored.
    return data.value_or("<error>");
  }

  void Set(std::string_view key, std::string_view data) {
    auto set = store_->Set(key, data);
    // Ends only this helper on failure; the calling test goes on.
    ASSERT_TRUE(set) << set.error().Text();
  }

  std::vector<Item> List() {
    auto items = store_->List();
    EXPECT_TRUE(items) << items.error().Text();
    return items.value_or(std::vector<Item>{});
  }

  std::string folder_;
  std::string path_;
  std::unique_ptr<Store> store_;
};

TEST_F(StoreTest, SetGetReplaceAndDelete) {
  Set("volume", "12");
  EXPECT_EQ(Get("volume"), "12");
  Set("volume", "7");
  EXPECT_EQ(Get("volume"), "7");
  ASSERT_TRUE(store_->Delete("volume"));
  EXPECT_EQ(Get("volume"), "");
  EXPECT_TRUE(List().empty());
}

TEST_F(StoreTest, KeysThatAreNotStored) {
  // A missing key, the empty key and a key LMDB cannot hold all read as empty and delete as no error.
  for (const std::string& key : {std::string("absent"), std::string(), std::string(600, 'k')}) {
    // The sizes 6, 0 and 600 tell the cases apart in a failure message better than the keys would.
    SCOPED_TRACE(key.size());
    EXPECT_EQ(Get(key), "");
    EXPECT_TRUE(store_->Delete(key));
  }
}

TEST_F(StoreTest, RefusedKeys) {
  struct Case {
    std::string key;
    std::string error;
  };
  // 512 is one byte over the limit. The empty key is not storable either, but Set tests for it
  // first and so can give it its own text.
  const std::vector<Case> cases = {
      {"", "key required"},
      {std::string(512, 'k'), "key too large"},
      {std::string(4096, 'k'), "key too large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key.size());
    auto set = store_->Set(c.key, "data");
    ASSERT_FALSE(set);
    EXPECT_EQ(set.error().Text(), c.error);
  }
  EXPECT_TRUE(List().empty());
}

TEST_F(StoreTest, LongestKeyAndBinaryTextsAreKept) {
  const std::string longest(511, 'k');
  // The length is given because of the zero byte: built from the bare literal, the string would
  // end after "a". The four bytes are a, 0, b and 0xff.
  const std::string binary("a\0b\xff", 4);
  const std::string big(1 << 20, 'x');  // far larger than a page
  Set(longest, "max");
  Set(binary, binary);
  Set("big", big);
  EXPECT_EQ(Get(longest), "max");
  EXPECT_EQ(Get(binary), binary);
  EXPECT_EQ(Get("big"), big);
}

TEST_F(StoreTest, EmptyDataStoresTheKey) {
  Set("blank", "");
  // Checked with List because Get answers the empty text both for this key and for a missing one.
  EXPECT_EQ(List(), (std::vector<Item>{{"blank", ""}}));
}

TEST_F(StoreTest, ListIsInByteOrderOfTheKeys) {
  for (const char* key : {"b", "a", "ab", "B", "\xc3\xa9", "a0", "aa", "~"}) Set(key, std::string("v") + key);
  std::vector<std::string> keys;
  for (const auto& item : List()) {
    EXPECT_EQ(item.data, "v" + item.key);
    keys.push_back(item.key);
  }
  // The bytes decide: "B" is 0x42, "a" 0x61, "b" 0x62, "~" 0x7e and the last key starts with 0xc3,
  // which sorts last only if bytes compare as unsigned. A key precedes the longer keys it begins,
  // and "a0" precedes "aa" because 0x30 is below 0x61.
  EXPECT_EQ(keys, (std::vector<std::string>{"B", "a", "a0", "aa", "ab", "b", "~", "\xc3\xa9"}));
}

TEST_F(StoreTest, DeleteAllEmptiesAndKeepsTheBucket) {
  ASSERT_TRUE(store_->DeleteAll());  // on an empty store
  Set("a", "1");
  Set("b", "2");
  ASSERT_TRUE(store_->DeleteAll());
  EXPECT_TRUE(List().empty());
  // Works without another CreateBucket, since mdb_drop with 0 empties the database but keeps its
  // handle valid.
  Set("c", "3");
  EXPECT_EQ(List(), (std::vector<Item>{{"c", "3"}}));
}

TEST_F(StoreTest, ItemsOutliveTheProcessOpenOfTheFile) {
  Set("a", "1");
  Set("b", "2");
  ASSERT_TRUE(store_->Delete("a"));
  // The old store must be gone before the new one opens, or its lock would make the open time out.
  store_.reset();
  store_ = OpenStore();
  // OpenStore may have returned null, which List would dereference.
  ASSERT_NE(store_, nullptr);
  EXPECT_EQ(List(), (std::vector<Item>{{"b", "2"}}));
}

TEST_F(StoreTest, FileIsCreatedForItsOwnerOnly) {
  struct stat info {};
  ASSERT_EQ(stat(path_.c_str(), &info), 0);
  // The mask drops the file type bits, leaving the permissions alone.
  EXPECT_EQ(info.st_mode & 0777, 0600);
  EXPECT_TRUE(S_ISREG(info.st_mode));  // one file, not a folder
}

TEST_F(StoreTest, SecondOpenWaitsForTheLockThenTimesOut) {
  const auto start = std::chrono::steady_clock::now();
  // One process is enough for this test: flock ties a lock to the opened file, so a second open of
  // the same path conflicts even here. Lock retries every 20 ms until the 300 ms are over.
  auto second = Store::Open(path_, milliseconds(300));
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().Text(), "timeout");
  EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(300));
}

TEST_F(StoreTest, SecondOpenGetsTheLockOnceItIsLetGo) {
  // Closes the first store while the main thread waits inside Open. From here on only this thread
  // touches store_ until it is joined at the end of the test.
  std::jthread closer([this] {
    std::this_thread::sleep_for(milliseconds(100));
    store_.reset();
  });
  auto second = Store::Open(path_, std::chrono::seconds(5));
  ASSERT_TRUE(second) << second.error().Text();
  ASSERT_TRUE((*second)->CreateBucket());
}

TEST_F(StoreTest, OpenFailsWhereTheFileCannotBeCreated) {
  auto store = Store::Open(folder_ + "/missing/itemstore.db", milliseconds(100));
  ASSERT_FALSE(store);
  EXPECT_EQ(store.error().Text(), "open " + folder_ + "/missing/itemstore.db: no such file or directory");
}

TEST_F(StoreTest, OpenRefusesAFileThatIsNotADatabase) {
  store_.reset();
  const std::string other = folder_ + "/other.db";
  {
    std::FILE* file = std::fopen(other.c_str(), "w");
    ASSERT_NE(file, nullptr);
    // 8192 bytes with no line end, matching the size checked below. They do not form an LMDB
    // header, so the open fails after the lock was taken.
    std::fputs(std::string(8192, 'x').c_str(), file);
    std::fclose(file);
  }
  auto store = Store::Open(other, milliseconds(100));
  ASSERT_FALSE(store);
  EXPECT_FALSE(store.error().Text().empty());
  EXPECT_EQ(std::filesystem::file_size(other), 8192u);  // left as it was
}

TEST_F(StoreTest, ReadersRunBesideWriters) {
  // Writers add keys while readers list: every list is one consistent state, so it always holds a
  // prefix of each writer's keys, which are written in order.
  constexpr int kWriters = 4;
  // Numbers start at 100, so 100 to 124 all have three digits and their byte order is also their
  // numeric order.
  constexpr int kItems = 25;
  std::atomic<bool> done{false};
  // The threads count their failures here, and the test checks the sum once they have ended.
  std::atomic<int> bad{0};
  std::vector<std::jthread> readers;
  for (int r = 0; r < 2; ++r) {
    readers.emplace_back([&] {
      while (!done.load()) {
        auto items = store_->List();
        if (!items) {
          ++bad;
          continue;
        }
        std::vector<int> count(kWriters, 0);
        for (const auto& item : *items) {
          const int writer = item.key[0] - 'a';
          // With two items of writer 1 counted so far, its next key must be "b102". A gap in the
          // sequence would mean that the list saw a later write without an earlier one.
          if (item.key != std::string(1, 'a' + writer) + std::to_string(100 + count[writer])) ++bad;
          ++count[writer];
        }
      }
    });
  }
  {
    std::vector<std::jthread> writers;
    for (int w = 0; w < kWriters; ++w) {
      writers.emplace_back([&, w] {
        for (int i = 0; i < kItems; ++i)
          if (!store_->Set(std::string(1, 'a' + w) + std::to_string(100 + i), "x")) ++bad;
      });
    }
  }
  // The writers were joined at the end of the block above. The flag has to be set before the
  // readers are cleared, as clearing joins them and they loop until they see it.
  done = true;
  readers.clear();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_EQ(List().size(), std::size_t{kWriters * kItems});
}

// A map far smaller than the items: each write that finds it full grows it and is kept, also an item
// sixteen times the map; readers beside the writer see one consistent state all along; the file
// opens again with the small map and serves every item.
TEST_F(StoreTest, AFullMapGrowsAndNoWriteIsLost) {
  // The 200 small items alone carry 200 KiB of data, over three times this map, so it must double
  // at least twice, to 256 KiB, before the big one.
  constexpr std::size_t kSmallMap = 64 * 1024;
  constexpr int kItems = 200;
  const std::string path = folder_ + "/small.db";
  auto opened = Store::Open(path, milliseconds(200), kSmallMap);
  ASSERT_TRUE(opened) << opened.error().Text();
  std::unique_ptr<Store> store = std::move(*opened);
  ASSERT_TRUE(store->CreateBucket());
  const std::string data(1024, 'd');
  const std::string big(1024 * 1024, 'b');

  std::atomic<int> bad{0};
  // Stopped also when a failed check leaves the test early.
  std::jthread reader([&](std::stop_token stop) {
    while (!stop.stop_requested()) {
      auto items = store->List();
      if (!items) {
        ++bad;
        continue;
      }
      // Digits sort before "zz", so the small items come first and position i must hold the key
      // 1000 + i. The scan ends at the big item, which follows another pattern.
      for (std::size_t i = 0; i < items->size() && (*items)[i].key != "zz"; ++i) {
        if ((*items)[i].key != std::to_string(1000 + i) || (*items)[i].data != data) ++bad;
      }
    }
  });
  for (int i = 0; i < kItems; ++i) {
    auto set = store->Set(std::to_string(1000 + i), data);
    ASSERT_TRUE(set) << i << ": " << set.error().Text();
  }
  // One doubling is not enough here: Update repeats the write after each growth until the item
  // fits, which takes a map of at least 2 MiB.
  auto set = store->Set("zz", big);
  ASSERT_TRUE(set) << set.error().Text();
  // The reader has to end before the deletions: without "1000" it would find "1001" in first place
  // and count that as bad. It must also be gone before the store is closed.
  reader.request_stop();
  reader.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_GT(store->MapSize(), big.size());
  ASSERT_TRUE(store->Delete("1000"));
  ASSERT_TRUE(store->DeleteAll());
  ASSERT_TRUE(store->Set("kept", big));

  store.reset();
  opened = Store::Open(path, milliseconds(200), kSmallMap);
  ASSERT_TRUE(opened) << opened.error().Text();
  store = std::move(*opened);
  ASSERT_TRUE(store->CreateBucket());
  EXPECT_EQ(store->Get("kept").value_or(""), big);
  // The reopened store must be able to grow as well, and a growth must leave the item already
  // there in place.
  ASSERT_TRUE(store->Set("after", big));
  EXPECT_EQ(store->List().value_or(std::vector<Item>{}).size(), 2u);
}

}  // namespace
}  // namespace itemstore
