#pragma once
// The record that the streamer's tasks share: four flags, the sources of the latest search and the
// current connection. Every accessor holds the one mutex for its own operation only, so a sequence of
// calls is not atomic as a whole; lists leave the lock only as copies.

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "src/logger.h"
#include "src/source.h"

namespace ndirelay {

// The program's version, as the start-up and the state dump print it.
inline constexpr int kVersion = 1111;

class SharedState {
 public:
  // print_state logs through `logger`.
  explicit SharedState(Logger& logger) : logger_(logger) {}
  SharedState(const SharedState&) = delete;
  SharedState& operator=(const SharedState&) = delete;

  // Running and Connected down, Find up, both lists empty; the Disconnect flag keeps its value.
  void initialize_state();

  void updateRunning(bool value);
  void updateFind(bool value);
  void updateConnected(bool value);
  void updateDisconnect(bool value);
  bool getRunning() const;
  bool getFind() const;
  bool getConnected() const;
  bool getDisconnect() const;

  std::vector<Source> getSources() const;
  std::vector<Source> getCurrentConnection() const;
  void updateSources(const std::vector<Source>& sources);
  void updateCurrentConnection(const std::vector<Source>& connection);
  void updateCurrentConnectionFromSource(const Source& source);
  void clearCurrentConnection();

  // The first found source whose id (or name) has exactly these bytes, looked up on a copy.
  std::optional<Source> findSourceById(const std::string& id) const;
  std::optional<Source> findSourceByName(const std::string& name) const;

  // Logs at debug level one block for the flags, one per found source and one per current
  // connection, all under one hold of the mutex.
  void print_state() const;

 private:
  Logger& logger_;
  mutable std::mutex stateMutex;
  bool runFlag = false;
  bool findFlag = false;
  std::vector<Source> sources;
  bool connectedFlag = false;
  bool disconnectFlag = false;
  std::vector<Source> currentConnection;
};

}  // namespace ndirelay
