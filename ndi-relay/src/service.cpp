#include "src/service.h"

#include <chrono>
#include <exception>
#include <stdexcept>
#include <string>

#include "ndi-proto.grpc.pb.h"

namespace ndirelay {
namespace {

using namespace std::chrono_literals;

// Connect and Disconnect pass only when more than this has passed since the stamp (11 s or more).
constexpr std::chrono::nanoseconds kSelectionSpacing = 10'999'999'999ns;
// SetRunning passes only when more than this has passed (6 s or more).
constexpr std::chrono::nanoseconds kRunningSpacing = 5'999'999'999ns;

constexpr const char* kTooMany = "Too many messages. Wait please.";

void Fill(ndiproto::NdiSource& out, const Source& source) {
  out.set_ip(source.ip);
  out.set_id(source.id);
  out.set_name(source.name);
}

class NDIServiceImplementation final : public ndiproto::NdiService::Service {
 public:
  explicit NDIServiceImplementation(const ServiceParts& parts)
      : fileHandler(parts.fileHandler),
        state_(parts.state),
        spacing_(parts.spacing),
        logger_(parts.logger),
        clock_(parts.clock),
        stop_(parts.stop) {}

  grpc::Status SetRunning(grpc::ServerContext*, const ndiproto::Boolean* request, ndiproto::EmptyMessage*) override {
    try {
      NDI_LOG(logger_, LogLevel::INFO, "SetRunning");
      // A refused call moves the stamp too, so it restarts the waiting time.
      if (spacing_.Move() <= kRunningSpacing) return Refuse(__func__, __LINE__, kTooMany);
      if (state_.getCurrentConnection().empty()) return Refuse(__func__, __LINE__, "No source selected");
      state_.updateRunning(request->value());
      if (request->value()) state_.updateDisconnect(false);
      NDI_LOG(logger_, LogLevel::INFO, Block({"State", "SetRunning: " + std::string(Digit(request->value()))}));
      return grpc::Status::OK;
    } catch (const std::exception& e) {
      return Exception(__func__, __LINE__, e);
    }
  }

  grpc::Status GetRunning(grpc::ServerContext*, const ndiproto::EmptyMessage*, ndiproto::Boolean* reply) override {
    try {
      NDI_LOG(logger_, LogLevel::INFO, "GetRunning");
      const bool running = state_.getRunning();
      NDI_LOG(logger_, LogLevel::INFO, Block({"State", "Running: " + std::string(Digit(running))}));
      reply->set_value(running);
      return grpc::Status::OK;
    } catch (const std::exception& e) {
      return Exception(__func__, __LINE__, e);
    }
  }

  grpc::Status GetFind(grpc::ServerContext*, const ndiproto::EmptyMessage*, ndiproto::Boolean* reply) override {
    try {
      NDI_LOG(logger_, LogLevel::INFO, "GetFind");
      const bool find = state_.getFind();
      NDI_LOG(logger_, LogLevel::INFO, Block({"State", "GetFind: " + std::string(Digit(find))}));
      reply->set_value(find);
      return grpc::Status::OK;
    } catch (const std::exception& e) {
      return Exception(__func__, __LINE__, e);
    }
  }

  grpc::Status GetStatus(grpc::ServerContext*, const ndiproto::EmptyMessage*, ndiproto::NdiStatus* reply) override {
    try {
      NDI_LOG(logger_, LogLevel::INFO, "GetStatus");
      const bool running = state_.getRunning();
      const bool connected = state_.getConnected();
      const bool find = state_.getFind();
      const std::vector<Source> current = state_.getCurrentConnection();
      const std::vector<Source> sources = state_.getSources();
      reply->set_running(running);
      reply->set_find(find);
      reply->set_connected(connected);
      if (!current.empty()) Fill(*reply->mutable_connectedsource(), current.front());
      for (const Source& source : sources) Fill(*reply->add_availablesources(), source);
      return grpc::Status::OK;
    } catch (const std::exception& e) {
      return Exception(__func__, __LINE__, e);
    }
  }

  grpc::Status Connect(grpc::ServerContext*, const ndiproto::String* request, ndiproto::EmptyMessage*) override {
    try {
      NDI_LOG(logger_, LogLevel::INFO, "Connect");
      if (state_.getRunning()) return Refuse(__func__, __LINE__, "Ehi bro, I'm already connected!.");
      if (!spacing_.TryMove(kSelectionSpacing)) return Refuse(__func__, __LINE__, kTooMany);
      const std::optional<Source> source = state_.findSourceById(request->value());
      if (!source) {
        NDI_LOG(logger_, LogLevel::ERROR, "Source not found with ID: " + request->value());
        return grpc::Status(grpc::StatusCode::NOT_FOUND, "Source not found");
      }
      // The file first: when it cannot be written, the shared state stays as it was.
      Save(source->name);
      state_.updateCurrentConnectionFromSource(*source);
      clock_.SleepFor(1s, stop_);
      state_.updateDisconnect(false);
      state_.updateRunning(true);
      return grpc::Status::OK;
    } catch (const std::exception& e) {
      return Exception(__func__, __LINE__, e);
    }
  }

  grpc::Status Disconnect(grpc::ServerContext*, const ndiproto::EmptyMessage*, ndiproto::EmptyMessage*) override {
    try {
      NDI_LOG(logger_, LogLevel::INFO, "Disconnect");
      if (!spacing_.TryMove(kSelectionSpacing)) return Refuse(__func__, __LINE__, kTooMany);
      state_.updateRunning(false);
      state_.updateDisconnect(true);
      state_.clearCurrentConnection();
      state_.updateConnected(false);
      NDI_LOG(logger_, LogLevel::INFO,
              Block({"State", "Disconnect", Digit(state_.getDisconnect()),
                     "SetRunning: " + std::string(Digit(state_.getRunning()))}));
      // Emptied, so that the next start reconnects to nothing.
      Save("");
      return grpc::Status::OK;
    } catch (const std::exception& e) {
      return Exception(__func__, __LINE__, e);
    }
  }

  grpc::Status GetSources(grpc::ServerContext*, const ndiproto::EmptyMessage*, ndiproto::NdiSources* reply) override {
    try {
      NDI_LOG(logger_, LogLevel::INFO, "GetSources");
      const std::vector<Source> sources = state_.getSources();
      NDI_LOG(logger_, LogLevel::INFO, Block({"State", "GetSources: " + std::to_string(sources.size()) + " sources"}));
      for (const Source& source : sources) Fill(*reply->add_sources(), source);
      return grpc::Status::OK;
    } catch (const std::exception& e) {
      return Exception(__func__, __LINE__, e);
    }
  }

 private:
  // A refusal: logged as an error behind the call's own location, and answered INTERNAL with the text.
  grpc::Status Refuse(std::string_view call, int line, const std::string& text) {
    logger_.log(LogLevel::ERROR, LogPrefix(call, line) + text);
    return grpc::Status(grpc::StatusCode::INTERNAL, text);
  }

  grpc::Status Exception(std::string_view call, int line, const std::exception& e) {
    return Refuse(call, line, "Exception in " + std::string(call) + ": " + e.what());
  }

  void Save(const std::string& text) {
    if (fileHandler == nullptr) throw std::runtime_error("Errore nella scrittura sul file");
    fileHandler->write(text);
  }

  FileHandler* const fileHandler;
  SharedState& state_;
  MessageSpacing& spacing_;
  Logger& logger_;
  basekit::Clock& clock_;
  std::stop_token stop_;
};

}  // namespace

std::unique_ptr<grpc::Service> MakeNDIServiceImplementation(const ServiceParts& parts) {
  return std::make_unique<NDIServiceImplementation>(parts);
}

}  // namespace ndirelay
