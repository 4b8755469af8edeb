#pragma once
// The gateway's side of the key/value store: small texts that the web application keeps on the
// device. The store answers a key that holds nothing with an empty text and refuses an empty key;
// each operation is one call.

#include <memory>
#include <string>

#include "areas/storage/records.h"
#include "basekit/error.h"
#include "frame/values.h"

namespace serpiogate::storage {

class ItemstoreService {
 public:
  ItemstoreService();
  ~ItemstoreService();
  ItemstoreService(const ItemstoreService&) = delete;
  ItemstoreService& operator=(const ItemstoreService&) = delete;

  // Connects to the address of "ITEMSTORE"; fails only when the address table has none.
  basekit::Result<void> Init();

  basekit::Result<StringResponse> GetItem(const std::string& key);
  basekit::Result<void> SetItem(const std::string& key, const std::string& data);
  basekit::Result<void> DeleteItem(const std::string& key);
  basekit::Result<KeyItemsResponse> GetAll();
  basekit::Result<void> DeleteAll();

 private:
  struct Client;
  std::unique_ptr<Client> client_;
};

}  // namespace serpiogate::storage
