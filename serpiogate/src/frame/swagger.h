#pragma once
// The API description page: the interactive API browser under "/swagger/" with its document
// "doc.json", and "/swagger" sending the browser there (308).

#include "frame/web.h"
#include <string>

namespace serpiogate {

// The folder of the browser's files that the build installs (swagger-ui-dist in the build tree).
std::string DefaultSwaggerAssets();

// Registers GET "/swagger/*any" and GET "/swagger". `assets` is the folder of the browser's files
// (empty: DefaultSwaggerAssets()). The document is made from the routes at the first request, when
// every area has registered its routes.
void RegisterSwagger(Router& router, std::string assets);

}  // namespace serpiogate
