/*
 * Holds the state common to all windows behind one non-recursive mutex. Setters that affect layout
 * store their value in a short locked block, then lay the content out after releasing it, because
 * layoutContent reads the state back through accessors that lock again.
 */
#include "toolkit/driver/window.h"

#include "toolkit/driver/app.h"

namespace toolkit {

Window::Window() : dispatcher_([this] { return Content(); }) {}

void Window::SetContent(CanvasObjectPtr content) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    content_ = std::move(content);
  }
  // Comes after the new content is stored, since the dispatcher looks content up through
  // Content().
  contentReplaced();
  layoutContent();
  requestRedraw();
}

CanvasObjectPtr Window::Content() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return content_;
}

void Window::Resize(Extent size) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    size_ = size;
    sized_ = true;
  }
  layoutContent();
  requestRedraw();
}

Extent Window::CanvasSize() const {
  CanvasObjectPtr content;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    content = content_;
  }
  Extent min = content ? content->MinSize() : Extent{};
  Point offset = contentOffset();
  // Padding counts on both sides: a 100x50 minimum with padding 4 needs 108x58, so a Resize to
  // 80x200 gives a canvas of 108x200.
  const Extent needed{min.Width + 2 * offset.X, min.Height + 2 * offset.Y};
  std::lock_guard<std::mutex> guard(mutex_);
  // A window is never smaller than its content's minimum.
  return sized_ ? size_.max(needed) : needed;
}

void Window::SetFixedSize(bool fixed) {
  std::lock_guard<std::mutex> guard(mutex_);
  fixed_ = fixed;
}

bool Window::FixedSize() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return fixed_;
}

void Window::SetPadded(bool padded) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    padded_ = padded;
  }
  layoutContent();
}

bool Window::Padded() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return padded_;
}

void Window::CenterOnScreen() {
  std::lock_guard<std::mutex> guard(mutex_);
  centre_ = true;
}

bool Window::centreRequested() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return centre_;
}

void Window::SetOnClosed(std::function<void()> fn) {
  std::lock_guard<std::mutex> guard(mutex_);
  onClosed_ = std::move(fn);
}

void Window::runOnClosedOnce() {
  std::function<void()> fn;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (closedHandled_) return;
    // Set before the handler is called, so a handler that closes the window again is not
    // re-entered. It is set even with no handler, so one installed after closing never runs.
    closedHandled_ = true;
    fn = onClosed_;
  }
  if (fn) fn();
}

Point Window::contentOffset() const {
  bool padded;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    padded = padded_;
  }
  if (!padded) return {};
  float pad = currentTheme().Size("padding");
  return {pad, pad};
}

void Window::layoutContent() {
  auto content = Content();
  if (!content) return;
  Extent canvas = CanvasSize();
  Point offset = contentOffset();
  content->Move(offset);
  // Undoes the padding CanvasSize added: a 108x200 canvas with padding 4 leaves 100x192 at (4, 4),
  // never below the content's minimum while the state is unchanged.
  content->Resize({canvas.Width - 2 * offset.X, canvas.Height - 2 * offset.Y});
}

}  // namespace toolkit
