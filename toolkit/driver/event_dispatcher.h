// Turns raw pointer and key input of a window into widget events, each in the receiver's coordinates.
// Hit-testing walks the canvas in reverse drawing order, so the topmost receiver wins.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "toolkit/canvas/canvas_object.h"
#include "toolkit/widget/widget.h"

namespace toolkit {

struct Hit {
  CanvasObjectPtr object;
  Point absolute;  // the object's top-left in canvas coordinates
};

// The topmost visible object under `point` (canvas coordinates) that `accepts`.
std::optional<Hit> hitTest(const CanvasObjectPtr& root, Point point,
                           const std::function<bool(CanvasObject&)>& accepts);

class EventDispatcher {
 public:
  explicit EventDispatcher(std::function<CanvasObjectPtr()> root);

  // All positions are canvas coordinates (units). Called one at a time, on the dispatch thread.
  void MouseMoved(Point position);
  void MouseButton(bool pressed, Point position);
  void MouseLeft();
  void KeyTyped(const KeyEvent& key);
  void RuneTyped(char32_t rune);
  // Forgets the receivers of the old content.
  void contentReplaced();
  // Told whenever the cursor the pointer should show changes.
  void setCursorHandler(std::function<void(CursorKind)> handler) { cursorHandler_ = std::move(handler); }

 private:
  void updateHover(Point position);
  void updateCursor(Point position);

  std::function<CanvasObjectPtr()> root_;
  std::function<void(CursorKind)> cursorHandler_;
  bool pressed_ = false;
  bool dragging_ = false;
  Point pressPosition_;
  Point lastDragPosition_;
  std::optional<Hit> pressTap_;
  std::optional<Hit> pressDrag_;
  std::optional<Hit> hovered_;
  CanvasObjectPtr focused_;
  CursorKind cursor_ = CursorKind::Default;
};

}  // namespace toolkit
