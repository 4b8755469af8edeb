/*
 * Sorts weighted values into equally wide bins and derives statistics from them, on a linear or a
 * natural-logarithm scale. A successful configure sets the scale before add is used; loadBins
 * instead copies finished bins and rebuilds the running sums from the bin centres. mean and
 * deviation work from those sums, while the other statistics walk the counts and can leave out the
 * edge bins, where add also puts values beyond the range. Everything stays in internal units until
 * toValue converts a result.
 */
#include "src/histogram.h"

#include <algorithm>
#include <cmath>

#include "src/chrono.h"
#include "src/fixed_name.h"

namespace pcmbridge {

Histogram::Histogram() { copyName(name_, "HIST NOT CONFIGURED"); }

// The range spans bins - 1 widths, so the first bin is centred on low and the last on high: 101
// bins from -200 to 200 are 4 wide. A refused call leaves the earlier setup and counts untouched.
int Histogram::configure(int bins, std::int32_t flags, const char* name, double low, double high) {
  if (bins < 3 || !(low < high)) return 0;
  if ((flags & kLogarithmic) && !(low > 0)) return 0;
  // Cut before the width is computed, so that fewer bins still cover the whole range.
  bins = std::min(bins, kMaxBins);
  if (flags & kLogarithmic) {
    origin_ = std::log(low);
    width_ = (std::log(high) - std::log(low)) / (bins - 1);
  } else {
    origin_ = low;
    width_ = (high - low) / (bins - 1);
  }
  flags_ = flags;
  binCount_ = bins;
  copyName(name_, name != nullptr ? name : "");
  reset();
  return 1;
}

void Histogram::reset() {
  ++generation_;
  std::fill(std::begin(bins_), std::end(bins_), 0);
  samples_ = 0;
  weightTotal_ = 0;
  sum_ = sumSquares_ = minimum_ = maximum_ = 0;
  random_ = 0;
}

int Histogram::add(std::int32_t weight, double value) {
  if (generation_ == 0) return 0;
  if (logarithmic() && value > 0) value = std::log(value);
  double position = (value - origin_) / width_;
  // Dither replaces the rounding half by a pseudo-random fraction from 0 up to 1, so a value
  // between two centres is shared in proportion: position 3.25 goes to bin 4 about a quarter of
  // the time, where plain rounding would pick bin 3 each time.
  if (flags_ & kDither) {
    random_ = random_ * 1664525u + 1013904223u;
    position += random_ * (1.0 / 4294967296.0);
  } else {
    position += 0.5;
  }
  // Clamped while still a double, because converting a far-off position to int first would be
  // undefined.
  const int bin = static_cast<int>(std::clamp(position, 0.0, static_cast<double>(binCount_ - 1)));
  bins_[bin] += weight;
  weightTotal_ += weight;
  // Weighted, so that the mean and deviation of a weighted sample are its own.
  sum_ += weight * value;
  sumSquares_ += weight * value * value;
  if (samples_ == 0) {
    minimum_ = maximum_ = value;
  } else {
    minimum_ = std::min(minimum_, value);
    maximum_ = std::max(maximum_, value);
  }
  ++samples_;
  return 1;
}

void Histogram::loadBins(const Chrono& item) {
  binCount_ = std::clamp(item.binCount(), 0, kMaxBins);
  std::uint32_t total = 0;
  sum_ = sumSquares_ = 0;
  int first = -1;
  int last = -1;
  for (int i = 0; i < binCount_; ++i) {
    bins_[i] = item.bin(i);
    total += bins_[i];
    sum_ += bins_[i] * centre(i);
    sumSquares_ += bins_[i] * centre(i) * centre(i);
    if (bins_[i] != 0) {
      if (first < 0) first = i;
      last = i;
    }
  }
  samples_ = weightTotal_ = total;
  // The exact extremes are not in the bins, so the centres of the outermost filled ones stand in
  // for them.
  minimum_ = first < 0 ? 0 : centre(first);
  maximum_ = last < 0 ? 0 : centre(last);
  copyName(name_, item.name());
}

double Histogram::toValue(double internal) const { return logarithmic() ? std::exp(internal) : internal; }

double Histogram::mean() const {
  if (weightTotal_ == 0) return toValue(0);
  // On a logarithmic histogram this is the geometric mean: 10 and 1000 average to 100.
  return toValue(sum_ / weightTotal_);
}

double Histogram::deviation() const {
  if (weightTotal_ < 2) return 0;
  const double n = weightTotal_;
  // Rounding can push the difference slightly below zero when the values are nearly equal; fabs
  // keeps the root real.
  const double d = std::sqrt(std::fabs((sumSquares_ - sum_ * sum_ / n) / (n - 1)));
  // A small spread d in logarithms is a relative spread, so multiplying by the mean turns it back
  // into units of the value.
  return logarithmic() ? d * std::exp(sum_ / n) : d;
}

double Histogram::total(bool edge) const {
  if (!edge) return weightTotal_;
  double t = 0;
  for (int i = firstBin(true); i < endBin(true); ++i) t += bins_[i];
  return t;
}

double Histogram::weightedSum(bool edge) const {
  if (!edge) return sum_;
  double s = 0;
  for (int i = firstBin(true); i < endBin(true); ++i) s += bins_[i] * centre(i);
  return s;
}

std::int32_t Histogram::largestBin() const {
  std::int32_t largest = 0;
  for (int i = 0; i < binCount_; ++i) largest = std::max(largest, bins_[i]);
  return largest;
}

double Histogram::lowestEdge(bool edge) const {
  for (int i = firstBin(edge); i < endBin(edge); ++i)
    if (bins_[i] != 0) return toValue(centre(i) - width_ / 2);
  return emptyPosition();
}

double Histogram::highestEdge(bool edge) const {
  for (int i = endBin(edge) - 1; i >= firstBin(edge); --i)
    if (bins_[i] != 0) return toValue(centre(i) + width_ / 2);
  return emptyPosition();
}

// The k-th moment about zero, in internal units; callers apply toValue themselves.
double Histogram::moment(int k, bool edge) const {
  double weights = 0;
  double sum = 0;
  for (int i = firstBin(edge); i < endBin(edge); ++i) {
    weights += bins_[i];
    sum += bins_[i] * std::pow(centre(i), k);
  }
  return weights == 0 ? 0 : sum / weights;
}

double Histogram::binMean(bool edge) const { return toValue(moment(1, edge)); }

double Histogram::binDeviation(bool edge) const {
  const double m = moment(1, edge);
  const double d = std::sqrt(std::max(moment(2, edge) - m * m, 0.0));
  return logarithmic() ? d * std::exp(m) : d;
}

double Histogram::percentile(double p, bool edge) const {
  const double all = total(edge);
  if (all <= 0) return emptyPosition();
  const double target = p / 100 * all;
  double running = 0;
  for (int i = firstBin(edge); i < endBin(edge); ++i) {
    // Skipping empty bins keeps the division below from meeting a zero count and makes percentile
    // 0 the lower edge of the first filled bin.
    if (bins_[i] <= 0) continue;
    running += bins_[i];
    if (running >= target) {
      // Counts are taken as evenly spread inside a bin. With bins 2, 6, 2 the median target is 5,
      // the running sum reaches 8 in the middle bin, and (5 - 2) / 6 puts the result halfway
      // through it.
      const double inside = (target - (running - bins_[i])) / bins_[i];
      return toValue(centre(i) - width_ / 2 + inside * width_);
    }
  }
  return highestEdge(edge);
}

double Histogram::mode(bool edge) const {
  int fullest = -1;
  for (int i = firstBin(edge); i < endBin(edge); ++i)
    if (fullest < 0 || bins_[i] > bins_[fullest]) fullest = i;
  return fullest < 0 ? emptyPosition() : toValue(centre(fullest));
}

}  // namespace pcmbridge
