#pragma once
// The last-connection file: the NDI name of the source last chosen, or nothing, so that the next
// start selects that source again. The file holds the name alone, with no line end.

#include <string>

#include "src/logger.h"

namespace ndirelay {

class FileHandler {
 public:
  // Makes sure the file exists: one that can be read is left as it is, otherwise it is created (or
  // emptied). Throws std::runtime_error("Impossibile creare il file del salvataggio delle sorgenti:
  // <path>") when neither works, after its log line.
  FileHandler(std::string path, Logger& logger);
  // Deletes the file, unless Keep() was called; a failure is logged, never thrown.
  ~FileHandler();
  FileHandler(const FileHandler&) = delete;
  FileHandler& operator=(const FileHandler&) = delete;

  // Replaces the whole content with `text`, atomically: of two writes at once one text stays whole,
  // and a power cut leaves the old or the new name. Throws std::runtime_error("Errore nella scrittura
  // sul file") after its log line.
  void write(const std::string& text);

  // The content with its line ends removed. Throws std::runtime_error("Errore nell'apertura del file
  // per la lettura") after its log line.
  std::string read();

  // The file outlives this object: a stopped server leaves the choice for the next start.
  void Keep() { keep_ = true; }

 private:
  const std::string path;
  Logger& logger_;
  bool keep_ = false;
};

}  // namespace ndirelay
