/*
 * Passes the key straight to rpc::Address and returns its result unchanged.
 */
#include "frame/address.h"

#include "rpc/dial.h"

namespace serpiogate {

basekit::Result<std::string> GetGrpcServerAddress(std::string_view name) { return rpc::Address(name); }

}  // namespace serpiogate
