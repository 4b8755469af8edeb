/*
 * Connects the generated gRPC service to SystemhandServer. Each handler gets the state through
 * Server(), which blocks until Attach has published it, then copies fields between messages and
 * plain structs. Registration needs only Service(), so the gRPC server can start before the state
 * exists. Once attached, the pointer is read without the mutex.
 */
#include "src/service.h"

#include "rpc/status.h"
#include "src/server.h"
#include "systemhand.grpc.pb.h"

namespace systemhand {

// Holds a reference to its owner, which can be neither copied nor moved, so the reference stays
// valid as long as the owner lives.
class SystemhandService::Handlers final : public ::systemhandproto::SystemhandService::Service {
 public:
  explicit Handlers(SystemhandService& owner) : owner_(owner) {}

  // The password is not copied into the reply, and the server has already emptied it in the copy
  // it returns.
  grpc::Status GetSmbConfiguration(grpc::ServerContext*, const ::systemhandproto::EmptyMessage*,
                                   ::systemhandproto::SmbConfiguration* reply) override {
    const SmbConfiguration smb = owner_.Server().GetSmbConfiguration();
    reply->set_user(smb.User);
    reply->set_domain(smb.Domain);
    reply->set_remotepath(smb.RemotePath);
    reply->set_automount(smb.AutoMount);
    return grpc::Status::OK;
  }

  // An empty password in the request is passed on as it is; the server takes it to mean that the
  // stored one is kept.
  grpc::Status SetSmbConfiguration(grpc::ServerContext*, const ::systemhandproto::SmbConfiguration* request,
                                   ::systemhandproto::EmptyMessage*) override {
    SmbConfiguration smb;
    smb.User = request->user();
    smb.Password = request->password();
    smb.Domain = request->domain();
    smb.RemotePath = request->remotepath();
    smb.AutoMount = request->automount();
    if (auto set = owner_.Server().SetSmbConfiguration(std::move(smb)); !set) return rpc::Unknown(set.error());
    return grpc::Status::OK;
  }

  grpc::Status SmbMount(grpc::ServerContext*, const ::systemhandproto::EmptyMessage*,
                        ::systemhandproto::EmptyMessage*) override {
    if (auto mount = owner_.Server().SmbMount(); !mount) return rpc::Unknown(mount.error());
    return grpc::Status::OK;
  }

  grpc::Status SmbUmount(grpc::ServerContext*, const ::systemhandproto::EmptyMessage*,
                         ::systemhandproto::EmptyMessage*) override {
    if (auto umount = owner_.Server().SmbUmount(); !umount) return rpc::Unknown(umount.error());
    return grpc::Status::OK;
  }

  grpc::Status GetSmbStatus(grpc::ServerContext*, const ::systemhandproto::EmptyMessage*,
                            ::systemhandproto::SmbStatus* reply) override {
    auto status = owner_.Server().GetSmbStatus();
    if (!status) return rpc::Unknown(status.error());
    reply->set_mounted(status->Mounted);
    reply->set_mountpoint(status->MountPoint);
    return grpc::Status::OK;
  }

 private:
  SystemhandService& owner_;
};

SystemhandService::SystemhandService() : handlers_(std::make_unique<Handlers>(*this)) {}

SystemhandService::~SystemhandService() = default;

void SystemhandService::Attach(SystemhandServer& server) {
  {
    std::lock_guard lock(mutex_);
    // Stored under the mutex so that a call which has just found no server, but is not yet asleep,
    // cannot miss the wake-up.
    server_.store(&server, std::memory_order_release);
  }
  // Several calls may be waiting, so all are woken.
  attached_.notify_all();
}

grpc::Service* SystemhandService::Service() { return handlers_.get(); }

SystemhandServer& SystemhandService::Server() {
  // The acquire load pairs with the release store in Attach: a handler that sees the pointer also
  // sees the fully built state. This is the usual path and takes no lock.
  if (SystemhandServer* server = server_.load(std::memory_order_acquire)) return *server;
  std::unique_lock lock(mutex_);
  // The predicate covers an Attach that came between the load above and the lock, as well as
  // spurious wake-ups.
  attached_.wait(lock, [this] { return server_.load(std::memory_order_acquire) != nullptr; });
  return *server_.load(std::memory_order_acquire);
}

}  // namespace systemhand
