#pragma once
// The configuration hub as powerwatch meets it: a fake notification service that relays what is
// broadcast to every open notification stream, with the host name in front of the path, as the hub
// does. Relaying can be held back, to play notifications that come late.

#include <atomic>
#include <string_view>

#include "fakegrpc/fake_server.h"
#include "handler.pb.h"

namespace powerwatch::testing {

inline constexpr std::string_view kOpenNotificationStream = "/protofiles.NotificationService/OpenNotificationStream";
inline constexpr std::string_view kBroadcastNotification = "/protofiles.NotificationService/BroadcastNotification";

class Hub {
 public:
  Hub() {
    fake.On<protofiles::Notification, protofiles::EmptyMessage>(
        kBroadcastNotification,
        [this](const protofiles::Notification& notification) -> fakegrpc::Answer<protofiles::EmptyMessage> {
          if (relay) {
            protofiles::Notification relayed = notification;
            relayed.set_path("amplifier." + notification.path());
            if (notification.messagetype() == "Power") ++relayed_power;
            fake.Push(kOpenNotificationStream, relayed);
          }
          ++handled;
          return protofiles::EmptyMessage();
        });
  }

  // Sends a notification to the subscribers as if someone had broadcast it.
  void Notify(std::string_view type, std::string_view subsystem, std::string_view value) {
    protofiles::Notification notification;
    notification.set_messagetype(std::string(type));
    notification.set_path("amplifier.Power");
    notification.set_valuetype("int");
    notification.set_value(std::string(value));
    notification.set_subsystem(std::string(subsystem));
    if (type == "Power" && subsystem == "MICROCONTROLLER") ++relayed_power;
    fake.Push(kOpenNotificationStream, notification);
  }

  fakegrpc::FakeServer fake;
  std::atomic<bool> relay{true};
  std::atomic<int> relayed_power{0};  // "Power" notifications sent on to the subscribers
  std::atomic<int> handled{0};        // broadcasts relayed or held back
};

}  // namespace powerwatch::testing
