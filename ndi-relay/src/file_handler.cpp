#include "src/file_handler.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

#include "basekit/files.h"

namespace ndirelay {
namespace {

// True when `path` could be opened with these flags; the file is closed again at once.
bool Opens(const std::string& path, int flags) {
  // Non-blocking, so that a named pipe given as the path cannot hold the start-up.
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

}  // namespace

FileHandler::FileHandler(std::string file_path, Logger& logger) : path(std::move(file_path)), logger_(logger) {
  if (Opens(path, O_RDONLY)) return;
  if (Opens(path, O_WRONLY | O_CREAT | O_TRUNC)) return;
  NDI_LOG(logger_, LogLevel::ERROR, "Impossibile creare il file del salvataggio delle sorgenti");
  throw std::runtime_error("Impossibile creare il file del salvataggio delle sorgenti: " + path);
}

FileHandler::~FileHandler() {
  NDI_LOG(logger_, LogLevel::INFO, "Chiamato distruttore del fileHandler ...");
  if (keep_) return;
  if (::unlink(path.c_str()) != 0) NDI_LOG(logger_, LogLevel::ERROR, "Errore durante la cancellazione del file");
}

void FileHandler::write(const std::string& text) {
  if (basekit::Write(path, text)) return;
  NDI_LOG(logger_, LogLevel::ERROR, "Errore nella scrittura sul file");
  throw std::runtime_error("Errore nella scrittura sul file");
}

std::string FileHandler::read() {
  auto content = basekit::ReadFile(path);
  if (!content) {
    NDI_LOG(logger_, LogLevel::ERROR, "Errore nell'apertura del file per la lettura");
    throw std::runtime_error("Errore nell'apertura del file per la lettura");
  }
  std::erase(*content, '\n');
  return std::move(*content);
}

}  // namespace ndirelay
