#include "src/chrono.h"

#include <algorithm>
#include <cmath>

#include "src/fixed_name.h"
#include "src/histogram.h"
#include "src/logcode.h"

namespace pcmbridge {
Chrono::Chrono() : clock_(monotonicRawNs) { copyName(name_, "CHRONO NOT CONFIGURED"); }

int Chrono::configure(int bins, std::int32_t flags, const char* name, double minimum, double maximum) {
  if (generation() > 0) {
    flags |= flags_ & kRaw;
  } else if (!(flags & kRaw) && name == nullptr) {
    name_[0] = '\0';
  }
  if (bins > kMaxBins || bins < 0) bins = kMaxBins;
  // One bin, or none, would divide the range by zero; such an item bins everything into bin 0.
  const int steps = std::max(bins - 1, 1);
  flags_ = flags;
  const double s = scale();
  if (flags & kLogarithmic) {
    const double low = minimum * s;
    binOrigin_ = low < 1.0 ? 0 : logCode(static_cast<std::int64_t>(low));
    const auto high = logCode(static_cast<std::int64_t>(maximum * s));
    binWidth_ = static_cast<std::uint32_t>(high - binOrigin_) / static_cast<std::uint32_t>(steps);
  } else {
    binOrigin_ = static_cast<std::int64_t>(minimum * s);
    const double width = (maximum - minimum) / steps * s;
    binWidth_ = width >= 1.0 && width < 4294967296.0 ? static_cast<std::uint32_t>(width) : 0;
  }
  if (binWidth_ == 0) binWidth_ = 1;
  count_.store(0, std::memory_order_relaxed);
  binCount_ = bins;
  if (name != nullptr) copyName(name_, name);
  reset();
  return 1;
}

void Chrono::reset() {
  generation_.fetch_add(1, std::memory_order_relaxed);
  count_.store(0, std::memory_order_relaxed);
  firstTime_ = lastTime_ = nowTicks();
  lastInterval_ = 0;
  std::fill(bins_, bins_ + binCount_, 0);
  random_ = binWidth_ / 2;
}

void Chrono::binValue(std::int64_t value, int n) {
  if (binCount_ <= 0) return;
  const std::int64_t position = static_cast<std::int64_t>(random_ % binWidth_) + value - binOrigin_;
  const std::int64_t bin = std::clamp<std::int64_t>(position / binWidth_, 0, binCount_ - 1);
  bins_[bin] += n;
}

void Chrono::tick(std::int64_t t, int n) {
  const std::int64_t now = t != 0 ? t / 100 : nowTicks();
  const auto count = count_.load(std::memory_order_relaxed);
  if (count <= 0) {
    firstTime_ = now;
  } else {
    std::int64_t interval = now - lastTime_;
    lastInterval_ = interval;
    advance();
    if (n > 1) {
      interval = (interval + static_cast<std::int64_t>(random_ % static_cast<std::uint32_t>(n))) / n;
      advance();
    }
    if ((flags_ & kLogarithmic) && interval != 0) interval = logCode(interval);
    binValue(interval, n);
  }
  lastTime_ = now;
  count_.store(count + 1, std::memory_order_relaxed);
}

void Chrono::add(std::int64_t value, int n) {
  const auto count = count_.load(std::memory_order_relaxed);
  const std::int64_t now = nowTicks();
  if (count == 0) firstTime_ = now;
  if ((flags_ & kLogarithmic) && value != 0) value = logCode(value);
  advance();
  binValue(value, n);
  count_.store(count + n, std::memory_order_relaxed);
  lastTime_ = now;
}

std::int64_t Chrono::meanPeriodNs() const {
  const auto count = this->count();
  if (count < 2) return 0;
  return (lastTime_ - firstTime_) * 100 / (count - 1);
}

void Chrono::toHistogram(Histogram& histogram) const {
  const double s = scale();
  double low = 0;
  double high = 0;
  const int steps = std::max(binCount_ - 1, 0);
  if (flags_ & kLogarithmic) {
    low = std::exp2(static_cast<double>(binOrigin_) / 16777216.0) / s;
    high = std::exp2((static_cast<double>(binOrigin_) + static_cast<double>(steps) * binWidth_) / 16777216.0) / s;
  } else {
    low = static_cast<double>(binOrigin_) / s;
    high = static_cast<double>(steps) * binWidth_ / s + low;
  }
  histogram.configure(binCount_, flags_ | Histogram::kDither, name_, low, high);
  histogram.loadBins(*this);
}

}  // namespace pcmbridge
