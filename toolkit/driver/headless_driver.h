// A driver without a display: windows keep their state in memory, input is injected by calling the
// window's dispatcher, and frames go to any painter (normally a RecordingPainter).
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "toolkit/driver/app.h"

namespace toolkit {

class HeadlessWindow : public Window {
 public:
  HeadlessWindow(std::string title, bool splash, Extent screen);

  void Show() override;
  void Hide() override;
  void Close() override;
  std::pair<int, int> Pos() override;
  void SetPos(int x, int y) override;
  void CenterOnScreen() override;

  bool shown() const;
  bool closed() const;
  bool decorated() const { return !splash_; }

 private:
  void centreNow();

  bool splash_;
  Extent screen_;
  bool shown_ = false;
  bool closed_ = false;
  int x_ = 0;
  int y_ = 0;
};

class HeadlessDriver : public DesktopDriver {
 public:
  explicit HeadlessDriver(Extent screen = {1920, 1080}) : screen_(screen) {}

  std::shared_ptr<Window> MakeWindow(const std::string& title) override;
  std::shared_ptr<Window> CreateSplashWindow() override;
  void Run() override;
  void Quit() override;
  void RunOnMain(std::function<void()> fn) override;
  void Wake() override;

  // Runs what other threads posted, on the calling thread; returns how many ran.
  int runPending();
  std::vector<std::shared_ptr<HeadlessWindow>> windows();

 private:
  Extent screen_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::shared_ptr<HeadlessWindow>> windows_;
  bool quit_ = false;
  bool woken_ = false;
  std::thread::id loopThread_;
};

}  // namespace toolkit
