#pragma once
// The NDI seam served by loopndi, our own loopback transport: finders list the senders announced in
// the registry folder, and a sender announces its name there; its frames reach every receiver of that
// name over loopback TCP, and a frame synchroniser hands them out as periods of the asked shape.

#include <string>

#include "src/ndi.h"

namespace ndirelay {

class LoopLibrary final : public ndi::Library {
 public:
  explicit LoopLibrary(std::string registry) : registry_(std::move(registry)) {}

  std::string version() override;
  bool initialize() override { return true; }
  std::unique_ptr<ndi::Finder> find_create() override;
  std::unique_ptr<ndi::Receiver> recv_create(const ndi::ReceiverSettings& settings) override;
  std::unique_ptr<ndi::FrameSync> framesync_create(ndi::Receiver& receiver) override;
  std::unique_ptr<ndi::Sender> send_create(const ndi::SenderSettings& settings) override;

 private:
  const std::string registry_;
};

}  // namespace ndirelay
