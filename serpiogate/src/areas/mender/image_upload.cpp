#include "areas/mender/image_upload.h"

#include <optional>
#include <span>

#include "basekit/files.h"
#include "frame/answers.h"
#include "frame/multipart.h"
#include "webserve/context.h"

namespace serpiogate::mender {
namespace {

// Reads the rest of the body and drops it. A client still sending would lose an answer given in the
// middle of its body along with the connection; a full disk is worth telling.
void SkipTheRest(MultipartReader& body) {
  for (;;) {
    auto part = body.NextPart();
    if (!part || !*part) return;
  }
}

struct Refusal {
  int status;
  basekit::Error error;
};

// Copies the parts named "file" into a replacement of the image and puts it in place; what to
// answer when that fails (the replacement is removed by then).
std::optional<Refusal> StoreImage(MultipartReader& body, const std::string& image) {
  auto file = basekit::FileReplacement::Create(image);
  if (!file) return Refusal{500, file.error()};
  bool stored = false;
  for (;;) {
    auto part = body.NextPart();
    if (!part) return Refusal{500, part.error()};
    if (!*part) break;
    if ((*part)->form_name != "file") continue;
    stored = true;
    for (;;) {
      auto content = body.ReadView();
      if (!content) return Refusal{500, content.error()};
      if (content->empty()) break;
      if (auto written = file->Append(*content); !written) {
        SkipTheRest(body);
        return Refusal{500, written.error()};
      }
    }
  }
  if (!stored) return Refusal{400, basekit::Error("no part named \"file\" in the body: the image is unchanged")};
  if (auto committed = file->Commit(); !committed) return Refusal{500, committed.error()};
  return std::nullopt;
}

}  // namespace

std::string ImagePath(const std::string& data_folder) {
  return data_folder.ends_with('/') ? data_folder + "next.mender" : data_folder + "/next.mender";
}

void PostUpload_v2(Context& c, const std::string& image) {
  auto body = MultipartReader::Open(c.Header("Content-Type"),
                                    [&c](std::span<char> into) { return c.ReadBody(into); });
  if (!body) return BadRequest(c, body.error());
  // The temporary file is gone before the answer leaves, so that a client that has its answer
  // finds the folder as it will stay.
  if (auto refused = StoreImage(*body, image)) return Fail(c, refused->status, refused->error);
  Ok(c);
}

basekit::Result<std::size_t> RemoveUploadLeftovers(const std::string& image) {
  return basekit::RemoveWriteLeftovers(image);
}

}  // namespace serpiogate::mender
