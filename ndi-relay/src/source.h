#pragma once
// One NDI source as the streamer passes it around; it maps one to one onto the contract's NdiSource.

#include <string>

namespace ndirelay {

struct Source {
  std::string ip;    // the URL address the finder reports, host and port
  std::string id;    // the decimal position in one search's list: the same source may get another
  std::string name;  // the NDI name, by which a receiver opens the source

  bool operator==(const Source&) const = default;
};

}  // namespace ndirelay
