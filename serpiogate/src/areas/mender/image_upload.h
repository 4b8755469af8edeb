#pragma once
// The update image uploaded from a browser: the parts named "file" of a multipart body, in order,
// streamed into the image file beside which the update daemon looks for it.
//
// The image is written to a temporary file in the same folder, flushed, and renamed over the image
// only once the body has ended with its closing boundary: a body cut off, a client gone, a failed
// read or write or a full disk removes the temporary file and leaves the image that was there. The
// update daemon therefore never finds a partial image. Two uploads at once write a temporary file
// each; the one that completes last is the image. The part's file name is never used.

#include <string>

#include "basekit/error.h"
#include "frame/web.h"

namespace serpiogate::mender {

// "<data folder>/next.mender".
std::string ImagePath(const std::string& data_folder);

// The handler of the upload: 200 with an empty body once the image is in place; 400 when the body
// is not multipart, has no boundary or has no part named "file"; 500 when reading or writing fails.
// The image is untouched on every answer but 200.
void PostUpload_v2(Context& c, const std::string& image);

// Removes the temporary files of uploads that a killed gateway left beside the image; how many.
basekit::Result<std::size_t> RemoveUploadLeftovers(const std::string& image);

}  // namespace serpiogate::mender
