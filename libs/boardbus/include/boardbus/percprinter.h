#pragma once
// The text progress bar of the loaders: "[ " then a number at every multiple of the divisor and a
// mark for the other steps, then " ]".

#include <iostream>
#include <string>

namespace percprinter {

class PercPrinter {
 public:
  explicit PercPrinter(std::ostream& out = std::cout) : out_(out) {}

  // A divisor outside 1 to 10 is 10; an empty style is "=".
  void Init(int div, std::string style);
  void Start();
  void Print(int value);
  void End();

 private:
  std::ostream& out_;
  int div_ = 10;
  std::string style_ = "=";
  int lastPrinted_ = -1;
};

}  // namespace percprinter
