#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pcmbridge {

class Chrono;

// A histogram of floating-point values for diagnostics: summary statistics and a text rendering.
// Bin i is centred on origin + i x width; on a logarithmic histogram origin and width are in natural
// logarithms of the value, and every value-like result is taken back through exp.
class Histogram {
 public:
  static constexpr int kMaxBins = 101;
  static constexpr std::int32_t kDither = 1;
  static constexpr std::int32_t kLogarithmic = 4;

  // Rendering options.
  static constexpr std::uint32_t kAxis = 0x1;
  static constexpr std::uint32_t kMargin = 0x2;
  static constexpr std::uint32_t kLogHeight = 0x4;
  static constexpr std::uint32_t kBoxMean = 0x100;
  static constexpr std::uint32_t kBoxStd = 0x200;
  static constexpr std::uint32_t kBoxMedian = 0x400;
  static constexpr std::uint32_t kBoxMode = 0x800;
  static constexpr std::uint32_t kBoxMax = 0x1000;
  static constexpr std::uint32_t kBoxMin = 0x2000;
  static constexpr std::uint32_t kBoxTotal = 0x4000;
  static constexpr std::uint32_t kBoxSum = 0x8000;
  static constexpr std::uint32_t kPercent = 0x10000;
  static constexpr std::uint32_t kPercentCumulative = 0x20000;
  static constexpr std::uint32_t kBinStatistics = 0x80000000;  // boxes leave out the edge bins

  Histogram();

  // 0 for fewer than 3 bins, an empty range or a logarithmic range from 0 or below.
  int configure(int bins, std::int32_t flags, const char* name, double low, double high);
  void reset();
  // 0 on an unconfigured histogram.
  int add(std::int32_t weight, double value);
  // Takes the bins of a statistics item as they are (also when configure refused its range).
  void loadBins(const Chrono& item);

  const char* name() const { return name_; }
  std::int32_t generation() const { return generation_; }
  std::int32_t flags() const { return flags_; }
  int binCount() const { return binCount_; }
  std::int32_t bin(int i) const { return bins_[i]; }
  std::uint32_t samples() const { return samples_; }
  double width() const { return width_; }
  double centre(int i) const { return origin_ + i * width_; }

  // Statistics; with edge the first and the last bin are left out.
  double mean() const;
  double deviation() const;
  double minimum() const { return toValue(minimum_); }
  double maximum() const { return toValue(maximum_); }
  double total(bool edge = false) const;
  double weightedSum(bool edge = false) const;
  std::int32_t largestBin() const;
  double lowestEdge(bool edge = false) const;
  double highestEdge(bool edge = false) const;
  double moment(int k, bool edge = false) const;
  double binMean(bool edge = false) const;
  double binDeviation(bool edge = false) const;
  double percentile(double p, bool edge = false) const;
  double median(bool edge = false) const { return percentile(50, edge); }
  double mode(bool edge = false) const;

  // rows lines of bars, plus the lines the options add, each ending in "\r\n". fullScale 0 scales
  // to the largest bin; ramp holds the characters from empty to full (default " _.xX").
  std::string render(int rows, std::uint32_t options, int fullScale = 0, std::string_view ramp = {}) const;

 private:
  bool logarithmic() const { return flags_ & kLogarithmic; }
  double toValue(double internal) const;
  int firstBin(bool edge) const { return edge ? 1 : 0; }
  int endBin(bool edge) const { return edge ? binCount_ - 1 : binCount_; }
  double emptyPosition() const { return toValue(origin_ + binCount_ * width_ / 2); }
  void drawMargin(std::string& out, int rows, int lineWidth, int scaleTop, bool logScale) const;
  void drawAxis(std::string& out, int line, int lineWidth, int margin) const;
  void drawBoxes(std::string& out, int lineWidth, std::uint32_t options) const;
  void drawPercentages(std::string& out, int line, int lineWidth, int margin, bool cumulative) const;

  char name_[64];
  std::int32_t generation_ = 0;
  std::int32_t flags_ = 0;
  double origin_ = 0;
  double width_ = 1.0;
  std::uint32_t samples_ = 0;
  std::int32_t binCount_ = 0;
  std::int32_t bins_[kMaxBins] = {};
  std::uint32_t random_ = 0;
  std::uint32_t weightTotal_ = 0;
  double sum_ = 0;
  double sumSquares_ = 0;
  double minimum_ = 0;
  double maximum_ = 0;
};

// Renders into out when the histogram can be drawn; writes "BAD HISTOGRAM" for a malformed one
// (2 bins or fewer, never configured, or no bin width) and nothing for a missing or empty one.
// 1 only when rendered.
int renderIfValid(const Histogram* histogram, std::string& out, int rows, std::uint32_t options,
                  int fullScale = 0, std::string_view ramp = {});

}  // namespace pcmbridge
