#include "frame/middleware.h"

#include <execinfo.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <exception>

#include "basekit/format.h"
#include "basekit/logger.h"
#include "basekit/text.h"
#include "frame/answers.h"
#include "frame/web.h"
#include "webserve/context.h"

namespace serpiogate {
namespace {

std::string Latency(std::chrono::nanoseconds elapsed) {
  const double ns = static_cast<double>(elapsed.count());
  if (ns < 1e3) return basekit::Format("%.0fns", ns);
  if (ns < 1e6) return basekit::Format("%.3fµs", ns / 1e3);
  if (ns < 1e9) return basekit::Format("%.3fms", ns / 1e6);
  return basekit::Format("%.3fs", ns / 1e9);
}

std::string Stamp(std::chrono::system_clock::time_point when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y/%m/%d - %H:%M:%S", &local);
  return text;
}

std::string StackTrace() {
  void* frames[48];
  const int count = ::backtrace(frames, 48);
  char** names = ::backtrace_symbols(frames, count);
  std::string text;
  for (int i = 0; i < count; ++i) text += basekit::Format("\t%s\n", names != nullptr ? names[i] : "?");
  std::free(names);
  return text;
}

}  // namespace

Handler AccessLog(std::function<void(std::string_view line)> sink) {
  if (!sink) {
    sink = [](std::string_view line) {
      // One write per line, so that lines of concurrent requests never mix.
      (void)!::write(STDOUT_FILENO, line.data(), line.size());
    };
  }
  return [sink = std::move(sink)](Context& c) {
    const auto started = std::chrono::steady_clock::now();
    const auto wall = std::chrono::system_clock::now();
    std::string path = c.Path();
    if (!c.RawQuery().empty()) path += "?" + c.RawQuery();
    c.Next();
    const auto elapsed = std::chrono::steady_clock::now() - started;
    sink(basekit::Format("%s | %3d | %13s | %15s | %-7s %q\n", Stamp(wall), c.StatusCode(), Latency(elapsed),
                         c.ClientIP(), c.Method(), path));
  };
}

Handler Recovery(basekit::Logger& log) {
  return [&log](Context& c) {
    std::string what;
    try {
      c.Next();
      return;
    } catch (const std::exception& fault) {
      what = fault.what();
    } catch (...) {
      what = "unknown fault";
    }
    log.Info("[Recovery] fault recovered: %s\n%s %s\n%s", what, c.Method(), c.Path(), StackTrace());
    if (!c.Written()) {
      c.AbortWithStatus(500);
    } else {
      c.Abort();
    }
  };
}

Handler Cors() {
  return [](Context& c) {
    c.SetHeader("Access-Control-Allow-Origin", "*");
    c.SetHeader("Access-Control-Allow-Credentials", "true");
    c.SetHeader("Access-Control-Allow-Headers",
                "Content-Type, Content-Length, Accept-Encoding, X-CSRF-Token, Authorization, accept, origin, "
                "Cache-Control, X-Requested-With");
    c.SetHeader("Access-Control-Allow-Methods", "POST, OPTIONS, GET, PUT, DELETE");
    if (c.Method() == "OPTIONS") c.AbortWithStatus(204);
  };
}

Handler ValidPathParams() {
  return [](Context& c) {
    const std::string_view pattern = c.FullPath();
    for (std::size_t at = pattern.find('/'); at != std::string_view::npos; at = pattern.find('/', at + 1)) {
      if (at + 1 == pattern.size() || (pattern[at + 1] != ':' && pattern[at + 1] != '*')) continue;
      const std::size_t end = pattern.find('/', at + 1);
      const std::string_view name = pattern.substr(at + 2, end == std::string_view::npos ? end : end - at - 2);
      if (!basekit::IsValidUtf8(c.Param(name))) {
        return BadRequest(c, basekit::Error(basekit::Format("path parameter %s is not valid UTF-8", name)));
      }
    }
  };
}

}  // namespace serpiogate
