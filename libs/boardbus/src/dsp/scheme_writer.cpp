#include "scheme_writer.h"

#include "basekit/files.h"

namespace dsp {

SchemeFileWriter::SchemeFileWriter(std::string path, Encode encode, basekit::Logger& log)
    : path_(std::move(path)), encode_(std::move(encode)), log_(log), thread_([this](std::stop_token stop) { Run(stop); }) {}

SchemeFileWriter::~SchemeFileWriter() {
  thread_.request_stop();
  if (thread_.joinable()) thread_.join();
}

void SchemeFileWriter::Schedule() {
  std::lock_guard lock(mutex_);
  ++scheduled_;
  changed_.notify_all();
}

void SchemeFileWriter::Flush() {
  std::unique_lock lock(mutex_);
  const std::uint64_t target = scheduled_;
  changed_.wait(lock, [&] { return written_ >= target; });
}

void SchemeFileWriter::Run(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, stop, [&] { return scheduled_ != written_; });
    if (scheduled_ == written_) return;  // stopped with nothing pending
    const std::uint64_t target = scheduled_;
    lock.unlock();
    WriteOnce();
    lock.lock();
    written_ = target;
    changed_.notify_all();
  }
}

// A failure leaves the file as it was; the next rewrite tries again.
void SchemeFileWriter::WriteOnce() {
  log_.Debug("updating dsp file");
  auto text = encode_();
  if (!text) return;
  (void)basekit::Write(path_, *text, 0644);
}

}  // namespace dsp
