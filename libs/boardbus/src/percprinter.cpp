#include "boardbus/percprinter.h"

namespace percprinter {

void PercPrinter::Init(int div, std::string style) {
  lastPrinted_ = -1;
  div_ = div < 1 || div > 10 ? 10 : div;
  style_ = style.empty() ? "=" : std::move(style);
}

void PercPrinter::Start() { out_ << "\n[ " << std::flush; }

void PercPrinter::Print(int value) {
  if (value == lastPrinted_) return;
  if (value % div_ == 0) {
    out_ << ' ' << value << ' ';
  } else {
    out_ << style_;
  }
  out_ << std::flush;
  lastPrinted_ = value;
}

void PercPrinter::End() { out_ << (lastPrinted_ > 99 ? " ]\n" : " 100 ]\n") << std::flush; }

}  // namespace percprinter
