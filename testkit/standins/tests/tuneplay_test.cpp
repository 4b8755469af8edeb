#include "standins/tuneplay.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "call.h"
#include "tuneplay.grpc.pb.h"

namespace {

using namespace tuneplayproto;
using standins_test::Call;
using standins_test::IsRefusal;
using standins_test::Ok;
using Stub = TuneplayService::Stub;

// This and the next two helpers wrap a plain value in its message type, so that a request can be
// written inline in a call.
String Text(std::string value) {
  String text;
  text.set_value(std::move(value));
  return text;
}
Integer Number(int value) {
  Integer number;
  number.set_value(value);
  return number;
}
Boolean Flag(bool value) {
  Boolean flag;
  flag.set_value(value);
  return flag;
}

class TuneplayTest : public testing::Test {
 protected:
  // A subscription of the notification stream, open once the stand-in counts it.
  struct Subscription {
    // Declared before the reader so that it is destroyed after it; the call keeps using its
    // context until the reader is gone.
    grpc::ClientContext context;
    std::unique_ptr<grpc::ClientReader<MPDNotification>> reader;
    MPDNotification Next() {
      MPDNotification notification;
      // A failed read yields a marker type instead of an empty message, so a stream that ended
      // early shows up plainly in the failed expectation.
      if (!reader->Read(&notification)) notification.set_messagetype("<end>");
      return notification;
    }
  };
  // The subscription lives on the heap because the open call holds a pointer to its context, which
  // can be neither copied nor moved. Returning does not mean that the server has registered the
  // stream; a test that relies on this must wait for it.
  std::unique_ptr<Subscription> Subscribe() {
    auto subscription = std::make_unique<Subscription>();
    subscription->reader = stub_->NotificationStream(&subscription->context, EmptyMessage());
    return subscription;
  }

  // Local files are added by the same call as radio streams. A failed assertion here leaves this
  // helper but not the calling test.
  void AddTracks(std::initializer_list<std::string> paths) {
    for (const auto& path : paths) ASSERT_TRUE(Ok(Call(*stub_, &Stub::AddRadio, Text(path)).status));
  }
  MPDStatus Status() { return Call(*stub_, &Stub::Status).reply; }

  standins::Tuneplay player_;
  std::unique_ptr<Stub> stub_ = standins_test::Connect<TuneplayService>(player_.Address());
};

TEST_F(TuneplayTest, EverySettingReadsBackWhatWasSet) {
  // Pairs each setter with its getter through member pointers, so one loop covers all five flags.
  const struct {
    const char* name;
    grpc::Status (Stub::*set)(grpc::ClientContext*, const Boolean&, EmptyMessage*);
    grpc::Status (Stub::*get)(grpc::ClientContext*, const EmptyMessage&, Boolean*);
  } flags[] = {
      {"random", &Stub::SetRandom, &Stub::GetRandom},        {"repeat", &Stub::SetRepeat, &Stub::GetRepeat},
      {"single", &Stub::SetSingle, &Stub::GetSingle},        {"autostart", &Stub::SetAutostart, &Stub::GetAutostart},
      {"demo mode", &Stub::SetDemoMode, &Stub::GetDemoMode},
  };
  for (const auto& flag : flags) {
    // Ending on false leaves the flags off, which is why random is switched on again below before
    // the status is checked.
    for (bool value : {true, false}) {
      ASSERT_TRUE(Ok(Call(*stub_, flag.set, Flag(value)).status)) << flag.name;
      EXPECT_EQ(Call(*stub_, flag.get).reply.value(), value) << flag.name;
    }
  }
  ASSERT_TRUE(Ok(Call(*stub_, &Stub::SetRandom, Flag(true)).status));
  EXPECT_TRUE(Status().random());

  EXPECT_EQ(Call(*stub_, &Stub::GetMode).reply.value(), "USB");
  // USB, the starting mode, comes last, so setting it is a real change away from "Dante".
  for (const char* mode : {"Radio", "Bluetooth", "Analog", "Dante", "USB"}) {
    ASSERT_TRUE(Ok(Call(*stub_, &Stub::SetMode, Text(mode)).status)) << mode;
    EXPECT_EQ(Call(*stub_, &Stub::GetMode).reply.value(), mode);
  }
  EXPECT_EQ(player_.Snapshot().mode, "USB");
}

TEST_F(TuneplayTest, ModeNamesAndVolumesOutsideTheirSetsAreRefused) {
  // Matching is exact: wrong case, a trailing blank and an empty name are all refused, and the
  // refusal quotes the name as given.
  for (const char* mode : {"usb", "radio", "USB ", ""}) {
    EXPECT_TRUE(
        IsRefusal(Call(*stub_, &Stub::SetMode, Text(mode)).status, std::string("unknown mode \"") + mode + "\""));
  }
  EXPECT_EQ(Call(*stub_, &Stub::GetMode).reply.value(), "USB");

  // Both ends of the range, 0 and 100, are accepted, and their outer neighbours refused. The
  // refused values come after 37, so the snapshot at the end shows that they did not overwrite it.
  const struct {
    int volume;
    bool ok;
  } volumes[] = {{0, true}, {100, true}, {37, true}, {-1, false}, {101, false}};
  for (const auto& c : volumes) {
    // The lambda is called on the spot to build the request as an argument.
    auto set = Call(*stub_, &Stub::SetVolume, [&] {
      Volume volume;
      volume.set_value(c.volume);
      return volume;
    }());
    EXPECT_EQ(set.status.ok(), c.ok) << c.volume;
    if (c.ok) {
      EXPECT_EQ(Call(*stub_, &Stub::GetVolume).reply.value(), c.volume);
      EXPECT_EQ(Status().volume(), c.volume);
    }
  }
  EXPECT_EQ(player_.Snapshot().volume, 37);
}

TEST_F(TuneplayTest, ModeChangesAndBroadcastsReachEverySubscriber) {
  auto first = Subscribe();
  auto second = Subscribe();
  // The server sees a new stream some time after the client opens it. Without this wait the mode
  // change below could come before a subscriber is registered, and that reader would miss it.
  ASSERT_TRUE(player_.fake().WaitForStreams("/tuneplayproto.TuneplayService/NotificationStream", 2));

  ASSERT_TRUE(Ok(Call(*stub_, &Stub::SetMode, Text("Radio")).status));
  ASSERT_TRUE(Ok(Call(*stub_, &Stub::SetMode, Text("Radio")).status));  // no change, no notification
  MPDNotification broadcast;
  broadcast.set_messagetype("Track");
  broadcast.set_path("player.track");
  broadcast.set_value("{}");
  ASSERT_TRUE(Ok(Call(*stub_, &Stub::BroadcastNotification, broadcast).status));
  // An edit of the state must notify like SetMode does, although no call is involved.
  player_.Edit([](auto& state) { state.mode = "Dante"; });

  // Both streams must carry the same three messages in order: Radio, the relayed track, Dante. A
  // notification for the repeated Radio call would take the place of the track message.
  for (auto* subscription : {first.get(), second.get()}) {
    MPDNotification mode = subscription->Next();
    EXPECT_EQ(mode.messagetype(), "PlayerMode");
    EXPECT_EQ(mode.value(), R"({"Mode":"Radio"})");
    MPDNotification relayed = subscription->Next();
    EXPECT_EQ(relayed.messagetype(), "Track");
    EXPECT_EQ(relayed.path(), "player.track");
    EXPECT_EQ(subscription->Next().value(), R"({"Mode":"Dante"})");
  }
}

TEST_F(TuneplayTest, PlaybackFollowsThePlaylist) {
  // Nothing to play or pause yet, and the current track is empty.
  EXPECT_TRUE(IsRefusal(Call(*stub_, &Stub::Play, Number(0)).status, "playlist position 0 does not exist"));
  // Resuming is refused as well as playing, since no entry is current in an empty playlist.
  EXPECT_TRUE(IsRefusal(Call(*stub_, &Stub::PauseResume, Flag(false)).status, "no track selected"));
  EXPECT_EQ(Call(*stub_, &Stub::Current).reply.path(), "");
  EXPECT_EQ(Status().state(), "stop");
  EXPECT_EQ(Status().playlistlength(), 0);

  AddTracks({"/media/a.mp3", "/media/b.mp3", "http://radio.example/stream"});
  EXPECT_EQ(Status().playlistlength(), 3);
  EXPECT_EQ(Call(*stub_, &Stub::PlaylistInfo).reply.files(2).path(), "http://radio.example/stream");

  auto played = Call(*stub_, &Stub::Play, Number(-1));  // -1 with no current entry plays from the start
  ASSERT_TRUE(Ok(played.status));
  EXPECT_EQ(played.reply.path(), "/media/a.mp3");
  EXPECT_EQ(Status().state(), "play");

  // The rows are one continuous story, so their order matters. After "previous", b is current at
  // index 1. Removing index 0 shifts b to index 0 and it keeps playing; removing index 0 again
  // takes b itself, which stops playback and leaves no current track. The radio stream is then
  // still listed for "clear" to remove.
  const struct {
    const char* step;
    std::function<grpc::Status()> call;
    std::string state;
    std::string current;
  } steps[] = {
      {"pause", [&] { return Call(*stub_, &Stub::PauseResume, Flag(true)).status; }, "pause", "/media/a.mp3"},
      {"resume", [&] { return Call(*stub_, &Stub::PauseResume, Flag(false)).status; }, "play", "/media/a.mp3"},
      {"next", [&] { return Call(*stub_, &Stub::Next).status; }, "play", "/media/b.mp3"},
      {"stop", [&] { return Call(*stub_, &Stub::Stop).status; }, "stop", "/media/b.mp3"},
      {"play -1 plays the current entry", [&] { return Call(*stub_, &Stub::Play, Number(-1)).status; }, "play",
       "/media/b.mp3"},
      {"play 2", [&] { return Call(*stub_, &Stub::Play, Number(2)).status; }, "play", "http://radio.example/stream"},
      {"next at the end", [&] { return Call(*stub_, &Stub::Next).status; }, "play", "http://radio.example/stream"},
      {"previous", [&] { return Call(*stub_, &Stub::Previous).status; }, "play", "/media/b.mp3"},
      {"remove an earlier entry", [&] { return Call(*stub_, &Stub::RemoveRadio, Number(0)).status; }, "play",
       "/media/b.mp3"},
      {"remove the current entry", [&] { return Call(*stub_, &Stub::RemoveRadio, Number(0)).status; }, "stop", ""},
      {"clear", [&] { return Call(*stub_, &Stub::Clear).status; }, "stop", ""},
  };
  // The step name is attached to each check because the failing line is the same for all rows.
  for (const auto& step : steps) {
    ASSERT_TRUE(Ok(step.call())) << step.step;
    EXPECT_EQ(Status().state(), step.state) << step.step;
    EXPECT_EQ(Call(*stub_, &Stub::Current).reply.path(), step.current) << step.step;
  }
  EXPECT_EQ(Status().playlistlength(), 0);
  // The playlist is empty again, so position 0 is refused just as it was for Play at the start.
  EXPECT_TRUE(IsRefusal(Call(*stub_, &Stub::RemoveRadio, Number(0)).status, "playlist position 0 does not exist"));
}

TEST_F(TuneplayTest, StatusCarriesPositionAndSeek) {
  AddTracks({"a", "b"});
  ASSERT_TRUE(Ok(Call(*stub_, &Stub::Play, Number(0)).status));
  ASSERT_TRUE(Ok(Call(*stub_, &Stub::Seek, Number(42)).status));
  MPDStatus status = Status();
  // With two tracks and the first one playing, the status reports position 0 and the next position
  // 1.
  EXPECT_EQ(status.seek(), 42);
  EXPECT_EQ(status.songposition(), 0);
  EXPECT_EQ(status.nextsongposition(), 1);
}

TEST_F(TuneplayTest, MultiroomGroupAndItsClients) {
  SnapcastHostnameRequest master;
  master.set_hostname("amp-kitchen");
  ASSERT_TRUE(Ok(Call(*stub_, &Stub::SnapcastConnect, master).status));
  MultiroomConfiguration joined = Call(*stub_, &Stub::SnapcastConfiguration).reply;
  EXPECT_TRUE(joined.enabled());
  EXPECT_EQ(joined.masterhostname(), "amp-kitchen");
  ASSERT_TRUE(Ok(Call(*stub_, &Stub::SnapcastDisconnect).status));
  EXPECT_FALSE(Call(*stub_, &Stub::SnapcastConfiguration).reply.enabled());

  // The group member is placed in the state directly, with volume 20, so that the 65 read back
  // later can come only from the call.
  player_.Edit([](auto& state) {
    SnapcastClient client;
    client.set_hostname("amp-hall");
    client.set_volume(20);
    state.clients.push_back(client);
  });
  EXPECT_EQ(Call(*stub_, &Stub::SnapcastGetClients).reply.clients(0).hostname(), "amp-hall");

  // Volume and mute travel in one request, and both must be stored.
  SnapcastClientSetVolumeRequest volume;
  volume.set_hostname("amp-hall");
  volume.set_volume(65);
  volume.set_muted(true);
  ASSERT_TRUE(Ok(Call(*stub_, &Stub::SnapcastSetClientVolume, volume).status));
  SnapcastClientSetLatencyRequest latency;
  latency.set_hostname("amp-hall");
  latency.set_latency(120);
  ASSERT_TRUE(Ok(Call(*stub_, &Stub::SnapcastSetClientLatency, latency).status));

  SnapcastHostnameRequest hall;
  hall.set_hostname("amp-hall");
  auto read = Call(*stub_, &Stub::SnapcastGetClientVolume, hall).reply;
  EXPECT_EQ(read.volume(), 65);
  EXPECT_TRUE(read.muted());
  EXPECT_EQ(Call(*stub_, &Stub::SnapcastGetClientLatency, hall).reply.value(), 120);

  // A host name that is not among the clients is refused by both getters with the same text.
  SnapcastHostnameRequest nobody;
  nobody.set_hostname("amp-attic");
  EXPECT_TRUE(
      IsRefusal(Call(*stub_, &Stub::SnapcastGetClientVolume, nobody).status, "snapcast client amp-attic not found"));
  EXPECT_TRUE(
      IsRefusal(Call(*stub_, &Stub::SnapcastGetClientLatency, nobody).status, "snapcast client amp-attic not found"));
}

TEST_F(TuneplayTest, ScriptedFailuresGoOnTopOfTheStandIn) {
  player_.fake().FailOnce("/tuneplayproto.TuneplayService/GetMode", grpc::StatusCode::UNAVAILABLE, "player down");
  EXPECT_EQ(Call(*stub_, &Stub::GetMode).status.error_code(), grpc::StatusCode::UNAVAILABLE);
  EXPECT_EQ(Call(*stub_, &Stub::GetMode).reply.value(), "USB");
  EXPECT_EQ(player_.fake().CallCount("/tuneplayproto.TuneplayService/GetMode"), 2);
}

}  // namespace
