// A window: content, size, visibility, position, and the input dispatch for its widgets.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "toolkit/canvas/canvas_object.h"
#include "toolkit/driver/event_dispatcher.h"

namespace toolkit {

class Window {
 public:
  Window();
  virtual ~Window() = default;

  // Content is placed inside the theme's padding unless the window is unpadded, and sized to fill it.
  virtual void SetContent(CanvasObjectPtr content);
  CanvasObjectPtr Content() const;
  virtual void Resize(Extent size);
  // The size of the window's drawing area, in units; before a Resize, the content's minimum plus padding.
  Extent CanvasSize() const;
  virtual void SetFixedSize(bool fixed);
  bool FixedSize() const;
  virtual void SetPadded(bool padded);
  bool Padded() const;
  // Centres the window on its screen when shown, and at once when already visible.
  virtual void CenterOnScreen();
  virtual void Show() = 0;
  virtual void Hide() = 0;
  // Closes the window and runs the on-closed handler once.
  virtual void Close() = 0;
  void SetOnClosed(std::function<void()> fn);
  const std::string& Title() const { return title_; }

  // The content area's position on the screen, in screen pixels; called on the caller's thread.
  virtual std::pair<int, int> Pos() = 0;
  virtual void SetPos(int x, int y) = 0;

  EventDispatcher& events() { return dispatcher_; }
  // Where the content sits inside the canvas.
  Point contentOffset() const;
  // Lays the content out for the current canvas size.
  void layoutContent();

 protected:
  void runOnClosedOnce();
  // The dispatcher must forget the old content's receivers; a driver with a dispatch thread does it there.
  virtual void contentReplaced() { dispatcher_.contentReplaced(); }
  bool centreRequested() const;
  void setTitle(std::string title) { title_ = std::move(title); }

  mutable std::mutex mutex_;
  CanvasObjectPtr content_;
  Extent size_;
  bool sized_ = false;
  bool fixed_ = false;
  bool padded_ = true;
  bool centre_ = false;

 private:
  std::string title_;
  std::function<void()> onClosed_;
  bool closedHandled_ = false;
  EventDispatcher dispatcher_;
};

}  // namespace toolkit
