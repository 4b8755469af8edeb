#pragma once
// The storage area, key "storage": small texts that the web application keeps on the device, in the
// key/value store, read, written and deleted one or all at a time.

#include <string_view>

#include "areas/storage/itemstore_service.h"
#include "frame/controller.h"

namespace serpiogate::storage {

class ItemstoreController : public Controller {
 public:
  basekit::Result<void> Init(Router& router, std::string_view key) override;

 private:
  ItemstoreService service_;
};

}  // namespace serpiogate::storage
