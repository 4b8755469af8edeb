// The gateway's static step on a small folder with links that lead in and out of it, given any
// method, target and the headers of conditional and range requests. Nothing outside the folder is
// ever served, and what is served is a file of the folder or a range of one.

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "basekit/logger.h"
#include "basekit/text.h"
#include "check.h"
#include "fake_exchange.h"
#include "frame/web.h"
#include "webserve/router.h"
#include "webserve/static_files.h"

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kOutside = "the file beside the folder";

struct Site {
  fs::path base;
  fs::path folder;
  std::map<std::string, std::string> contents;  // what each file of the folder holds
};

void Put(Site& site, const fs::path& path, std::string text) {
  std::ofstream(path) << text;
  if (path.parent_path().string().starts_with(site.folder.string())) site.contents[path.string()] = std::move(text);
}

const Site& TheSite() {
  static const Site* site = [] {
    auto* s = new Site;
    std::string pattern = (fs::temp_directory_path() / "gateway-static-XXXXXX").string();
    FUZZ_CHECK(::mkdtemp(pattern.data()) != nullptr);
    s->base = fs::canonical(pattern);  // the resolved form, as the step reports paths
    s->folder = s->base / "www";
    fs::create_directories(s->folder / "sub");
    fs::create_directories(s->folder / "empty");
    Put(*s, s->base / "outside.txt", std::string(kOutside));
    Put(*s, s->folder / "index.html", "<p>index</p>");
    Put(*s, s->folder / "a.txt", "0123456789");
    Put(*s, s->folder / "sub" / "index.html", "<p>sub</p>");
    Put(*s, s->folder / "sub" / "b.css", "b{}");
    fs::create_symlink("../outside.txt", s->folder / "up");
    fs::create_symlink("..", s->folder / "parent");
    fs::create_symlink(s->base, s->folder / "absolute");
    fs::create_symlink("a.txt", s->folder / "in");
    fs::create_symlink("loop", s->folder / "loop");
    std::atexit([] { std::error_code ignored; fs::remove_all(TheSite().base, ignored); });
    return s;
  }();
  return *site;
}

const webserve::Router& TheRouter() {
  static basekit::Logger log(basekit::LogStyle::kPlain, [](std::string_view) {});
  static const webserve::Router* router = [] {
    auto* r = new webserve::Router(log);
    r->Use(webserve::StaticFiles(TheSite().folder.string()));
    r->NoRoute([](webserve::Context& c) { c.Data(404, "text/plain", "no file"); });
    return r;
  }();
  return *router;
}

constexpr std::string_view kMethods[] = {"GET", "HEAD", "PUT", "POST", "DELETE"};
constexpr std::string_view kHeaders[] = {"Range", "If-Range", "If-Modified-Since", "If-Unmodified-Since"};

}  // namespace

// Input: a method byte, then lines: the target, and the values of kHeaders in order.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const Site& site = TheSite();
  const std::string method(kMethods[data[0] % std::size(kMethods)]);
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const auto lines = basekit::Split(text, "\n");

  // Resolution alone: a file of the folder or nothing.
  const std::string resolved = webserve::ResolveStatic(site.folder.string(), lines[0]);
  if (!resolved.empty()) FUZZ_CHECK(site.contents.contains(resolved));

  serpiogate::testing::FakeExchange exchange(method, std::string(lines[0]));
  for (std::size_t i = 1; i < lines.size() && i <= std::size(kHeaders); ++i) {
    exchange.MutableHead().headers.push_back({std::string(kHeaders[i - 1]), std::string(lines[i])});
  }
  webserve::Context context(exchange);
  TheRouter().Dispatch(context);
  context.WriteHeaderNow();
  const auto& answer = exchange.Result();

  FUZZ_CHECK(answer.body.find(kOutside) == std::string::npos);
  // The server drops the body of an answer to HEAD, whatever the step wrote.
  const bool has_body = method != "HEAD";
  if (has_body && answer.status == 200) {
    bool whole_file = false;
    for (const auto& [path, content] : site.contents) whole_file |= answer.body == content;
    FUZZ_CHECK(whole_file);
  } else if (has_body && answer.status == 206) {
    bool part_of_file = false;
    for (const auto& [path, content] : site.contents) {
      part_of_file |= !answer.body.empty() && content.find(answer.body) != std::string::npos;
    }
    FUZZ_CHECK(part_of_file);
  }
  FUZZ_CHECK(answer.status == 200 || answer.status == 206 || answer.status == 304 || answer.status == 404 ||
             answer.status == 412 || answer.status == 416);
  return 0;
}
