// The drawn title bar of a borderless window: background, close and "to the corner" buttons, and
// dragging the window by the system cursor.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/cursor.h"
#include "toolkit/driver/window.h"
#include "toolkit/widget/widget.h"

namespace toolkit {

// Whatever window the owner holds when an event arrives.
using WindowSlot = std::function<std::shared_ptr<Window>()>;

class WindowTitleBar : public DisableableWidget, public Tappable, public Draggable, public Hoverable {
 public:
  explicit WindowTitleBar(WindowSlot win);

  WindowSlot win;
  bool dragFlag = false;
  bool dragActive = false;
  int64_t dragBeginX = 0;
  int64_t dragBeginY = 0;
  int64_t mouseBeginX = 0;
  int64_t mouseBeginY = 0;
  float MinWidth = 200;
  float MinHeight = 50;
  CanvasObjectPtr Background;
  CanvasObjectPtr MinBtn;
  CanvasObjectPtr CloseBtn;
  CanvasObjectPtr CloseBtnHover;
  float CloseOffsetX = 10;
  float CloseOffsetY = 10;
  // Reads the system cursor; replaceable so tests can move a pretend cursor.
  std::function<platform::Result<platform::ScreenPoint>()> cursorPosition = platform::cursorPosition;

  std::unique_ptr<WidgetRenderer> CreateRenderer() override;
  void Tapped(const PointEvent& event) override;
  void Dragged(const DragEvent& event) override;
  void DragEnd() override;
  void MouseIn(const PointEvent& event) override;
  void MouseMoved(const PointEvent& event) override;
  void MouseOut() override;

  bool isInCloseRect(float x, float y) const;
  bool isInMinRect(float x, float y) const;
};

std::shared_ptr<WindowTitleBar> NewWindowTitleBar(WindowSlot win);

}  // namespace toolkit
