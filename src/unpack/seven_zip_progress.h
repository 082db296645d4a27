// The archiver's output read as it arrives. With "-bsp1" it keeps a progress line
// ("  0%", " 42% 12 - WindowsNoEditor/x.pak") that it redraws in place with backspaces
// (carriage returns in the Windows build) and wipes with blanks; this reader follows that line as a terminal would show it,
// reports its percentage, and keeps the rest of the output as it reads without
// the progress line, so errors are found in the same text as before. With "-bb1" the archiver
// also writes a line "- <name>" as it begins each item; those go to their own listener when one is
// given (and are then left out of the text: a hundred thousand names need not be kept).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace launcher {

class SevenZipOutputReader {
 public:
  explicit SevenZipOutputReader(std::function<void(int percent)> onPercent = {},
                                std::function<void(std::string_view item)> onItem = {});

  // The next bytes of the output, cut anywhere.
  void feed(std::string_view bytes);

  // The output without the progress line (a line the progress was drawn on loses the
  // blanks that wiped it); includes an unfinished last line.
  std::string text() const;

  // The last percentage the progress line showed; none before the first.
  std::optional<int> percent() const { return percent_; }

 private:
  void put(char c);
  void write(char c);
  void endLine();
  void readPercent();
  std::string finished(const std::string& line) const;

  std::function<void(int)> onPercent_;
  std::function<void(std::string_view)> onItem_;
  std::string done_;  // complete lines
  std::string line_;  // the line the cursor is on, as shown
  std::size_t cursor_ = 0;
  bool redrawn_ = false;  // a backspace or a lone carriage return moved the cursor on this line
  bool pendingReturn_ = false;  // a carriage return whose meaning the next byte tells
  std::optional<int> percent_;
};

}  // namespace launcher
