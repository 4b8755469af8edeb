#include "src/hub.h"

#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <thread>

#include <nlohmann/json.hpp>

#include "basekit/files.h"
#include "basekit/logger.h"
#include "handler.pb.h"
#include "jsontext/reader.h"
#include "src/change.h"
#include "src/sections.h"
#include "src/watcher.h"

namespace confhub {
namespace {

using protofiles::Notification;

constexpr std::string_view kEmptyObject = "{}";

// The fan-out task hands a notification to this many subscribers itself before it shares them out,
// to at most this many helpers.
constexpr std::size_t kSubscribersPerShare = 16;
constexpr std::size_t kDeliverHelpers = 3;
constexpr std::string_view kSubsystem = "NOTIFICATOR";
// The blob is another program's opaque state, perhaps with its credentials: its owner's alone, as
// are the temporary files it is written through.
constexpr mode_t kBlobMode = 0600;

std::string Hex(const unsigned char* bytes, unsigned int size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(size * 2);
  for (unsigned int i = 0; i < size; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0xF];
  }
  return text;
}

}  // namespace

std::string WithHostName(const std::string& path, basekit::Logger& log) {
  char name[HOST_NAME_MAX + 1] = {};
  if (gethostname(name, sizeof name - 1) != 0) {
    log.Error("Cannot get hostname, hostname will not be prepended to notification Path : %+v",
              basekit::Error(basekit::ErrnoText(errno)));
    return "error_getting_hostname" + path;
  }
  return std::string(name) + "." + path;
}

NotificationServiceStruct::NotificationServiceStruct(HubSettings settings, basekit::Logger& log)
    : settings_(std::move(settings)), log_(log), configuration_(settings_.composite, log) {}

NotificationServiceStruct::~NotificationServiceStruct() { Stop(); }

basekit::Result<void> NotificationServiceStruct::Start() {
  sections_ = DiscoverSections(settings_.folder);

  auto watcher = FolderWatcher::Create();
  if (!watcher) {
    log_.Error("Cannot create a file watcher : %+v", watcher.error());
    return basekit::Fail(watcher.error());
  }
  watcher_ = std::move(*watcher);
  // Watched before the sections are read, so that a change made while they load is not missed. A
  // folder that cannot be watched (it is missing) leaves the hub without change notifications.
  if (auto watched = watcher_->Watch(settings_.folder); !watched) {
    log_.Debug("Cannot watch %s : %+v", settings_.folder, watched.error());
  }

  // What a kill left of the blob's and the composite's writes goes before they are written again.
  for (const std::string& file : {settings_.blob, settings_.composite}) {
    if (auto removed = basekit::RemoveWriteLeftovers(file); !removed) {
      log_.Warning("Cannot remove leftover temporary files of %s : %+v", file, removed.error());
    }
  }
  for (const std::string& name : sections_) LoadSection(name);

  watcher_task_ = std::jthread([this](std::stop_token stop) { WatchLoop(stop); });
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t helpers = std::min(kDeliverHelpers, cores - 1);
  // Every helper's channel exists before the first helper starts: a helper reads the list of them.
  for (std::size_t i = 0; i < helpers; ++i) shares_.push_back(std::make_unique<basekit::Channel<Share>>());
  for (std::size_t i = 0; i < helpers; ++i) {
    deliver_tasks_.emplace_back([this, i](std::stop_token stop) { DeliverLoop(stop, i); });
  }
  fan_out_task_ = std::jthread([this](std::stop_token stop) { FanOutLoop(stop); });
  keep_alive_task_ = std::jthread([this](std::stop_token stop) { KeepAliveLoop(stop); });
  return {};
}

void NotificationServiceStruct::Stop() {
  std::lock_guard lock(stop_mutex_);
  if (stopped_) return;
  stopped_ = true;
  keep_alive_task_.request_stop();
  watcher_task_.request_stop();
  fan_out_task_.request_stop();
  if (watcher_) watcher_->Wake();
  notifications_.Close();
  for (std::jthread* task : {&watcher_task_, &fan_out_task_, &keep_alive_task_}) {
    if (task->joinable()) task->join();
  }
  deliver_tasks_.clear();  // asks each to stop and joins it
}

void NotificationServiceStruct::LoadSection(const std::string& name) {
  log_.Info("Loading %s ...", name);
  auto text = ReadSection(SectionPath(settings_.folder, name), log_);
  if (!text) {
    log_.Error("Cannot read content of %s : %+v", name, text.error());
    text = std::string(kEmptyObject);
  }
  sections_data_[name] = *text;
  previous_data_[name] = *text;
  configuration_.Compose(name, *text);
  configuration_.Save();
}

void NotificationServiceStruct::HandleSectionEvent(const std::string& name, std::stop_token stop) {
  auto text = ReadSection(SectionPath(settings_.folder, name), log_);
  const bool read = text.has_value();
  if (!read) {
    log_.Error("Cannot read section %s : %+v", name, text.error());
    text = std::string(kEmptyObject);
  }
  // A writer that truncates first and writes afterwards shows the file empty for a moment.
  if (text->empty()) {
    log_.Warning("Empty file %s", name);
    return;
  }
  sections_data_[name] = *text;
  configuration_.Compose(name, *text);

  auto current = jsontext::Parse(*text);
  const std::string& previous = previous_data_[name];
  if (previous != kEmptyObject && *text != previous) {
    auto before = jsontext::Parse(previous);
    if (!before || !current) {
      log_.Error("Cannot compare JSON for differences : %+v", !before ? before.error() : current.error());
    } else {
      // The document in memory is already updated, so that a subscriber that asks for it on a change
      // notification finds the change; the file is saved afterwards, off the notifications' way.
      for (const Change& change : SectionChanges(name, *before, *current, log_)) {
        auto notification = std::make_shared<Notification>();
        notification->set_messagetype("configuration");
        notification->set_path(WithHostName(change.path, log_));
        notification->set_valuetype(change.value_type);
        notification->set_value(change.value);
        notification->set_subsystem(std::string(kSubsystem));
        notification->set_priority(Notification::MID);
        if (!Enqueue(std::move(notification), stop)) return;
      }
    }
  }
  configuration_.Save();
  // The next comparison is made against the last text of the file that parsed: a read that caught
  // the file half-written, or could not read it at all, must not cost the next change its
  // notifications.
  if (read && current) previous_data_[name] = *text;
}

bool NotificationServiceStruct::Enqueue(std::shared_ptr<const Notification> notification, std::stop_token stop) {
  return notifications_.Send(std::move(notification), stop);
}

std::string NotificationServiceStruct::Configuration() const {
  log_.Info("Requested entire configuration, sending ...");
  return configuration_.Data();
}

basekit::Result<void> NotificationServiceStruct::SaveBlob(const std::string& content) {
  std::lock_guard lock(blob_mutex_);
  log_.Info("Saving blob data ...");
  if (auto written = basekit::Write(settings_.blob, content, kBlobMode); !written) {
    log_.Error("Cannot write blob data to file %s : %+v", settings_.blob, written.error());
    return written;
  }
  log_.Info("Blob data saved");
  return {};
}

basekit::Result<std::string> NotificationServiceStruct::ReadBlob() {
  std::lock_guard lock(blob_mutex_);
  auto content = basekit::ReadFile(settings_.blob);
  if (!content) log_.Error("Cannot read blob data from %s : %+v", settings_.blob, content.error());
  return content;
}

void NotificationServiceStruct::Broadcast(const Notification& notification, HandOver::Taken taken) {
  auto copy = std::make_shared<Notification>(notification);
  copy->set_path(WithHostName(notification.path(), log_));
  notifications_.Put(std::move(copy), std::move(taken));
}

bool NotificationServiceStruct::Broadcast(const Notification& notification) {
  auto copy = std::make_shared<Notification>(notification);
  copy->set_path(WithHostName(notification.path(), log_));
  return Enqueue(std::move(copy));
}

std::string NotificationServiceStruct::NewSubscriberId() {
  std::int64_t nanoseconds =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  {
    std::lock_guard lock(id_mutex_);
    if (nanoseconds <= last_id_nanoseconds_) nanoseconds = last_id_nanoseconds_ + 1;
    last_id_nanoseconds_ = nanoseconds;
  }
  const std::string text = std::to_string(nanoseconds);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha256(), nullptr);
  return Hex(digest, size);
}

void NotificationServiceStruct::Register(const std::string& id, std::shared_ptr<Subscriber> subscriber) {
  std::lock_guard lock(clients_mutex_);
  clients_[id] = std::move(subscriber);
}

void NotificationServiceStruct::Unregister(const std::string& id) {
  std::lock_guard lock(clients_mutex_);
  clients_.erase(id);
}

std::size_t NotificationServiceStruct::SubscriberCount() const {
  std::lock_guard lock(clients_mutex_);
  return clients_.size();
}

void NotificationServiceStruct::WatchLoop(std::stop_token stop) {
  while (!stop.stop_requested()) {
    auto events = watcher_->Next();
    if (!events) {
      // Only a broken watcher descriptor fails here; waiting on it again would spin.
      std::printf("File watcher error : %s\n", events.error().Text().c_str());
      std::fflush(stdout);
      return;
    }
    if (events->overflow) {
      std::printf("File watcher error : %s\n", "inotify queue overflow, every section is read again");
      std::fflush(stdout);
      for (const std::string& name : sections_) {
        if (stop.stop_requested()) return;
        HandleSectionEvent(name, stop);
      }
      continue;
    }
    for (const std::string& file : events->names) {
      if (stop.stop_requested()) return;
      // Only the sections found at start are followed; temporary files and later files are not.
      if (!file.ends_with(".json")) continue;
      const std::string name = file.substr(0, file.size() - 5);
      if (sections_data_.contains(name)) HandleSectionEvent(name, stop);
    }
  }
}

void NotificationServiceStruct::FanOutLoop(std::stop_token stop) {
  log_.Info("Starting notification routine");
  std::vector<std::shared_ptr<Subscriber>> targets;
  for (;;) {
    auto entry = notifications_.Take(stop);
    if (!entry) return;
    const std::shared_ptr<const Notification>& notification = entry->item();
    {
      std::lock_guard lock(clients_mutex_);
      targets.clear();
      for (const auto& [id, subscriber] : clients_) targets.push_back(subscriber);
    }
    // Delivering never waits on a subscriber: each stream writes from its own queue.
    const std::size_t shares =
        std::min(shares_.size() + 1, (targets.size() + kSubscribersPerShare - 1) / kSubscribersPerShare);
    if (shares <= 1) {
      for (const auto& subscriber : targets) subscriber->Deliver(notification);
    } else {
      const std::size_t size = (targets.size() + shares - 1) / shares;
      std::latch done(static_cast<std::ptrdiff_t>(shares - 1));
      for (std::size_t i = 1; i < shares; ++i) {
        const Share share{&targets, i * size, std::min(targets.size(), (i + 1) * size), &notification, &done};
        if (!shares_[i - 1]->Send(share, stop)) done.count_down();
      }
      for (std::size_t i = 0; i < size; ++i) targets[i]->Deliver(notification);
      done.wait();
    }
    targets.clear();
    entry->Done();
  }
}

void NotificationServiceStruct::DeliverLoop(std::stop_token stop, std::size_t helper) {
  for (;;) {
    auto share = shares_[helper]->Receive(stop);
    if (!share) return;
    for (std::size_t i = share->begin; i < share->end; ++i) (*share->targets)[i]->Deliver(*share->notification);
    share->done->count_down();
  }
}

void NotificationServiceStruct::KeepAliveLoop(std::stop_token stop) {
  std::mutex mutex;
  std::condition_variable_any never;
  for (;;) {
    {
      std::unique_lock lock(mutex);
      if (never.wait_for(lock, stop, settings_.keep_alive, [] { return false; }) || stop.stop_requested()) return;
    }
    auto ping = std::make_shared<Notification>();
    ping->set_messagetype("Ping");
    ping->set_path("Ping");
    ping->set_valuetype("string");
    ping->set_subsystem(std::string(kSubsystem));
    ping->set_priority(Notification::HIGH);
    if (!Enqueue(std::move(ping), stop)) return;
  }
}

}  // namespace confhub
