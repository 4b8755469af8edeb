// The text rendering of a Histogram: bars of ramp characters, with an optional scale margin, value
// axis, title, boxes of summary statistics and per-bin percentages.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "src/histogram.h"

namespace pcmbridge {
namespace {

constexpr std::string_view kDefaultRamp = " _.xX";
// A bar, six label characters, eleven for the number and a closing bar make 19; the formats in
// drawBoxes must keep to this.
constexpr int kBoxWidth = 19;

// Writes text into line `line` from column `column`, cut at the line's drawing width.
void put(std::string& out, int lineWidth, int line, int column, std::string_view text) {
  // The last two columns of a line hold its "\r\n", which no text may overwrite.
  const int drawable = lineWidth - 2;
  for (int k = 0; k < static_cast<int>(text.size()) && column + k < drawable; ++k)
    if (column + k >= 0) out[line * lineWidth + column + k] = text[k];
}

}  // namespace

// Builds one flat string of equally long lines, so a cell is found as line x lineWidth + column.
// Bars go in first, and the title and boxes are then written over them. The line count follows
// from rows and options alone, so lines reserved for an axis stay blank when there are too few
// bins to draw one.
std::string Histogram::render(int rows, std::uint32_t options, int fullScale, std::string_view ramp) const {
  if (ramp.empty()) ramp = kDefaultRamp;
  rows = std::max(rows, 0);
  // One more than the count that fills the height, and at least 2, so the division by scaleTop - 1
  // below never meets zero.
  const int scaleTop = fullScale > 0 ? fullScale + 1 : largestBin() + 1 < 2 ? 2 : largestBin() + 1;
  const int margin = (options & kMargin) ? 2 : 0;
  const bool axis = options & kAxis;
  const bool percent = options & (kPercent | kPercentCumulative);
  const int lineWidth = binCount_ + margin + 2;
  const int lines = rows + (axis ? 2 : 0) + (percent ? 3 : 0);

  std::string out(static_cast<std::size_t>(lineWidth) * lines, ' ');
  for (int line = 0; line < lines; ++line) {
    out[line * lineWidth + lineWidth - 2] = '\r';
    out[line * lineWidth + lineWidth - 1] = '\n';
  }

  const int levels = static_cast<int>(ramp.size());
  for (int j = 0; j < binCount_; ++j) {
    const double count = bins_[j];
    double height = rows * count / (scaleTop - 1);
    if (options & kLogHeight) {
      // A count of 1 gets a height of 0.2001, just enough for the second character of the default
      // ramp, and a count of scaleTop - 1 gets all rows. A scaleTop of 2 is handled apart because
      // log(2 / 2) would be a zero divisor.
      height = scaleTop > 2
                   ? 0.2001 + (rows - 0.2001) * std::log((count + 1) / 2) / std::log(scaleTop / 2.0)
                   : (count > 0 ? rows : 0);
    }
    for (int i = 0; i < rows; ++i) {
      // Row 0 is the top, so the cell's fill is the height less the rows beneath it. With 8 rows,
      // 5 levels and a height of 2.4, the two lowest rows reach "X", the third has 0.4 left and
      // takes level 2, ".", and those above stay blank.
      const auto level = static_cast<long>((height - rows + 1 + i) * levels + 0.5);
      out[i * lineWidth + margin + j] = ramp[std::clamp<long>(level, 0, levels - 1)];
    }
  }

  // The margin label is 90 characters long and is read one character per row, which bounds the
  // rows.
  if (margin != 0 && rows >= 8 && rows <= 89) drawMargin(out, rows, lineWidth, scaleTop, options & kLogHeight);
  if (axis && binCount_ >= 27 && binCount_ <= 1022) drawAxis(out, rows, lineWidth, margin);
  // The title sits on the second line, so it needs at least two.
  if (lines > 1) {
    char title[80];
    std::snprintf(title, sizeof title, "[ %.70s ]", name_);
    const int length = static_cast<int>(std::strlen(title));
    put(out, lineWidth, 1, std::max(0, (lineWidth - 2 - length) / 2), title);
  }
  // The boxes need a line each below the title's, inside the bars.
  if (binCount_ > 20 && rows > 8) drawBoxes(out, lineWidth, options);
  if (percent) drawPercentages(out, rows + (axis ? 2 : 0), lineWidth, margin, options & kPercentCumulative);
  return out;
}

void Histogram::drawMargin(std::string& out, int rows, int lineWidth, int scaleTop, bool logScale) const {
  char label[96];
  std::snprintf(label, sizeof label, "%-10.4g%80s", static_cast<double>(scaleTop - 1), "");
  for (int i = 0; i < rows; ++i) {
    out[i * lineWidth] = label[i];
    out[i * lineWidth + 1] = '|';
  }
  // Replaces the label's character on the bottom row: the linear scale starts at 0, the
  // logarithmic one at a count of 1.
  out[(rows - 1) * lineWidth] = logScale ? '1' : '0';
}

void Histogram::drawAxis(std::string& out, int line, int lineWidth, int margin) const {
  put(out, lineWidth, line, margin, std::string(binCount_, '-'));
  // The middle value ends under the middle bin's right neighbour, close to centred.
  const int middle = binCount_ / 2;
  // Three values of 8 characters plus the two gaps fill exactly binCount_ columns. For 101 bins
  // the gaps are 36 and 41, and the middle value covers columns 44 to 51. The caller's minimum of
  // 27 bins keeps the second gap positive.
  const int before = std::max(middle - 14, 0);
  const int after = binCount_ - 24 - before;
  char values[128];
  std::snprintf(values, sizeof values, "%-8.2G%*s%8.2G%*s%8.2G", toValue(centre(0)), before, "",
                toValue(centre(middle)), after, "", toValue(centre(binCount_ - 1)));
  put(out, lineWidth, line + 1, margin, values);
}

void Histogram::drawBoxes(std::string& out, int lineWidth, std::uint32_t options) const {
  // Leaving out the edge bins affects all boxes but minimum and maximum, which describe the whole
  // histogram. The sum stays in internal units, so it is a sum of logarithms on a logarithmic
  // histogram.
  const bool edge = options & kBinStatistics;
  int line = 1;
  char box[32];
  auto place = [&] { put(out, lineWidth, line++, lineWidth - 2 - kBoxWidth, box); };
  if (options & kBoxTotal) {
    std::snprintf(box, sizeof box, "|total %11d|", static_cast<int>(edge ? total(true) : weightTotal_));
    place();
  }
  const struct {
    std::uint32_t option;
    const char* label;
    double value;
  } boxes[] = {
      {kBoxSum, "sum   ", weightedSum(edge)},
      {kBoxMean, "mean  ", edge ? binMean(true) : mean()},
      {kBoxStd, "std   ", edge ? binDeviation(true) : deviation()},
      {kBoxMedian, "median", median(edge)},
      {kBoxMode, "mode  ", mode(edge)},
      {kBoxMin, "min   ", minimum()},
      {kBoxMax, "max   ", maximum()},
  };
  for (const auto& b : boxes) {
    if (!(options & b.option)) continue;
    std::snprintf(box, sizeof box, "|%s%11.3E|", b.label, b.value);
    place();
  }
}

void Histogram::drawPercentages(std::string& out, int line, int lineWidth, int margin, bool cumulative) const {
  double shares[kMaxBins] = {};
  double running = 0;
  for (int j = 0; j < binCount_; ++j) {
    running = cumulative ? running + bins_[j] : bins_[j];
    shares[j] = weightTotal_ == 0 ? 0 : std::clamp(running / weightTotal_, 0.0, 1.0);
  }
  for (int j = 0; j < binCount_; j += 2) {
    // Shares that would print as 0 or 100 are left blank, which also keeps the text within two
    // digits.
    if (shares[j] <= 0.005 || shares[j] >= 0.995) continue;
    // From the fifth column on, a share that hardly differs from its left neighbour's is not
    // repeated, so a flat stretch of the cumulative curve stays uncluttered.
    if (j >= 4 && std::fabs(shares[j] - shares[j - 1]) < 0.005) continue;
    char text[8];
    std::snprintf(text, sizeof text, "%3.0f", shares[j] * 100);
    // The digits run downwards, one per line: a share of 0.43 puts a blank, "4" and "3" under its
    // bin.
    for (int k = 0; k < 3; ++k) out[(line + k) * lineWidth + margin + j] = text[k];
  }
}

int renderIfValid(const Histogram* histogram, std::string& out, int rows, std::uint32_t options, int fullScale,
                  std::string_view ramp) {
  out.clear();
  // Tested before the shape, so an unconfigured histogram without samples yields an empty string,
  // not the error text.
  if (histogram == nullptr || histogram->samples() == 0) return 0;
  if (histogram->binCount() > 2 && histogram->generation() != 0 && histogram->width() != 0) {
    out = histogram->render(rows, options, fullScale, ramp);
    return 1;
  }
  out = "BAD HISTOGRAM";
  return 0;
}

}  // namespace pcmbridge
