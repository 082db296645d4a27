/*
 * Keeps windows as plain state in memory and runs a main loop that draws nothing itself. Work
 * posted with RunOnMain waits in a queue that Run drains on its own thread, between animation
 * ticks; Wake and Quit set flags that end its sleep. Without Run, a caller can drain the queue
 * through runPending.
 */
#include "toolkit/driver/headless_driver.h"

#include <chrono>
#include <cmath>

namespace toolkit {

HeadlessWindow::HeadlessWindow(std::string title, bool splash, Extent screen) : splash_(splash), screen_(screen) {
  setTitle(std::move(title));
  if (splash) {
    padded_ = false;
    centre_ = true;
  }
}

void HeadlessWindow::Show() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    shown_ = true;
  }
  // Called after the lock is released: centreNow takes the same non-recursive mutex and would
  // deadlock inside the block.
  if (centreRequested()) centreNow();
  requestRedraw();
}

void HeadlessWindow::Hide() {
  std::lock_guard<std::mutex> guard(mutex_);
  shown_ = false;
}

void HeadlessWindow::Close() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (closed_) return;
    closed_ = true;
    shown_ = false;
  }
  // The handler runs unlocked, so it may call back into this window.
  runOnClosedOnce();
}

std::pair<int, int> HeadlessWindow::Pos() {
  std::lock_guard<std::mutex> guard(mutex_);
  return {x_, y_};
}

void HeadlessWindow::SetPos(int x, int y) {
  std::lock_guard<std::mutex> guard(mutex_);
  x_ = x;
  y_ = y;
}

void HeadlessWindow::CenterOnScreen() {
  Window::CenterOnScreen();
  if (shown()) centreNow();
}

void HeadlessWindow::centreNow() {
  // CanvasSize locks mutex_ itself, so it has to come before the guard. A 400x300 window on a
  // 1920x1080 screen lands at (760, 390); one larger than the screen gets negative coordinates.
  Extent size = CanvasSize();
  std::lock_guard<std::mutex> guard(mutex_);
  x_ = static_cast<int>(std::lround((screen_.Width - size.Width) / 2));
  y_ = static_cast<int>(std::lround((screen_.Height - size.Height) / 2));
}

bool HeadlessWindow::shown() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return shown_;
}

bool HeadlessWindow::closed() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return closed_;
}

std::shared_ptr<Window> HeadlessDriver::MakeWindow(const std::string& title) {
  auto window = std::make_shared<HeadlessWindow>(title, false, screen_);
  std::lock_guard<std::mutex> guard(mutex_);
  windows_.push_back(window);
  return window;
}

std::shared_ptr<Window> HeadlessDriver::CreateSplashWindow() {
  auto window = std::make_shared<HeadlessWindow>("", true, screen_);
  std::lock_guard<std::mutex> guard(mutex_);
  windows_.push_back(window);
  return window;
}

void HeadlessDriver::Run() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    loopThread_ = std::this_thread::get_id();
  }
  while (true) {
    runPending();
    bool animating = false;
    if (App* app = CurrentApp()) animating = app->animations().tick(std::chrono::steady_clock::now());
    std::unique_lock<std::mutex> lock(mutex_);
    // Tested after the queue is drained, so a Quit made before Run still lets the work already
    // posted run once.
    if (quit_) break;
    // The flags outlast the notification: a Wake that arrives while the loop is busy makes the
    // next wait return at once.
    auto ready = [this] { return quit_ || woken_ || !queue_.empty(); };
    if (animating) {
      wake_.wait_for(lock, std::chrono::milliseconds(16), ready);
    } else {
      wake_.wait(lock, ready);
    }
    woken_ = false;
  }
  std::lock_guard<std::mutex> guard(mutex_);
  loopThread_ = {};
  quit_ = false;  // a Quit made before Run still ends it
}

void HeadlessDriver::Quit() {
  std::lock_guard<std::mutex> guard(mutex_);
  quit_ = true;
  wake_.notify_all();
}

void HeadlessDriver::RunOnMain(std::function<void()> fn) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    // Outside Run, loopThread_ is the empty id, which matches no running thread, so work is queued
    // even for the thread that will later call Run.
    if (loopThread_ != std::this_thread::get_id()) {
      queue_.push_back(std::move(fn));
      wake_.notify_all();
      return;
    }
  }
  fn();
}

void HeadlessDriver::Wake() {
  std::lock_guard<std::mutex> guard(mutex_);
  woken_ = true;
  wake_.notify_all();
}

int HeadlessDriver::runPending() {
  int ran = 0;
  while (true) {
    std::function<void()> fn;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      if (queue_.empty()) return ran;
      // Taken out under the lock but run without it, so the work can post more; that is run and
      // counted in this same call.
      fn = std::move(queue_.front());
      queue_.pop_front();
    }
    fn();
    ++ran;
  }
}

std::vector<std::shared_ptr<HeadlessWindow>> HeadlessDriver::windows() {
  std::lock_guard<std::mutex> guard(mutex_);
  return windows_;
}

}  // namespace toolkit
