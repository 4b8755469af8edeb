#include "src/shared_state.h"

#include <algorithm>

namespace ndirelay {
namespace {

std::optional<Source> FirstWhere(const std::vector<Source>& sources, std::string Source::*field,
                                 const std::string& text) {
  const auto found = std::ranges::find(sources, text, field);
  if (found == sources.end()) return std::nullopt;
  return *found;
}

}  // namespace

void SharedState::initialize_state() {
  std::lock_guard lock(stateMutex);
  runFlag = false;
  findFlag = true;
  sources.clear();
  connectedFlag = false;
  currentConnection.clear();
}

void SharedState::updateRunning(bool value) {
  std::lock_guard lock(stateMutex);
  runFlag = value;
}

void SharedState::updateFind(bool value) {
  std::lock_guard lock(stateMutex);
  findFlag = value;
}

void SharedState::updateConnected(bool value) {
  std::lock_guard lock(stateMutex);
  connectedFlag = value;
}

void SharedState::updateDisconnect(bool value) {
  std::lock_guard lock(stateMutex);
  disconnectFlag = value;
}

bool SharedState::getRunning() const {
  std::lock_guard lock(stateMutex);
  return runFlag;
}

bool SharedState::getFind() const {
  std::lock_guard lock(stateMutex);
  return findFlag;
}

bool SharedState::getConnected() const {
  std::lock_guard lock(stateMutex);
  return connectedFlag;
}

bool SharedState::getDisconnect() const {
  std::lock_guard lock(stateMutex);
  return disconnectFlag;
}

std::vector<Source> SharedState::getSources() const {
  std::lock_guard lock(stateMutex);
  return sources;
}

std::vector<Source> SharedState::getCurrentConnection() const {
  std::lock_guard lock(stateMutex);
  return currentConnection;
}

void SharedState::updateSources(const std::vector<Source>& list) {
  std::lock_guard lock(stateMutex);
  sources = list;
}

void SharedState::updateCurrentConnection(const std::vector<Source>& connection) {
  std::lock_guard lock(stateMutex);
  currentConnection = connection;
}

void SharedState::updateCurrentConnectionFromSource(const Source& source) {
  std::lock_guard lock(stateMutex);
  currentConnection.assign(1, source);
}

void SharedState::clearCurrentConnection() {
  std::lock_guard lock(stateMutex);
  currentConnection.clear();
}

std::optional<Source> SharedState::findSourceById(const std::string& id) const {
  return FirstWhere(getSources(), &Source::id, id);
}

std::optional<Source> SharedState::findSourceByName(const std::string& name) const {
  return FirstWhere(getSources(), &Source::name, name);
}

void SharedState::print_state() const {
  std::lock_guard lock(stateMutex);
  NDI_LOG(logger_, LogLevel::DEBUG,
          Block({"Current State Info", "SW Version: " + std::to_string(kVersion),
                 "Running: " + std::string(Digit(runFlag)), "Connected: " + std::string(Digit(connectedFlag)),
                 "Find: " + std::string(Digit(findFlag))}));
  for (const Source& source : sources)
    NDI_LOG(logger_, LogLevel::DEBUG,
            Block({"Currenct available connection Info", "ID: " + source.id, "IP: " + source.ip,
                   "Name: " + source.name}));
  for (const Source& source : currentConnection)
    NDI_LOG(logger_, LogLevel::DEBUG,
            Block({"Current connection", "ID: " + source.id, "IP: " + source.ip, "Name: " + source.name}));
}

}  // namespace ndirelay
