// Widgets: canvas objects whose look comes from a renderer they create, plus the input interfaces.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "toolkit/canvas/canvas_object.h"

namespace toolkit {

class WidgetRenderer {
 public:
  virtual ~WidgetRenderer() = default;
  virtual void Destroy() = 0;
  virtual void Layout(Extent size) = 0;
  virtual Extent MinSize() const = 0;
  virtual std::vector<CanvasObjectPtr> Objects() const = 0;
  virtual void Refresh() = 0;
};

class Widget : public CanvasObject {
 public:
  ~Widget() override;
  virtual std::unique_ptr<WidgetRenderer> CreateRenderer() = 0;

  // The renderer, made on first use and kept for the widget's life.
  WidgetRenderer* Renderer();

  void Resize(Extent size) override;
  Extent MinSize() const override;
  void Refresh() override;
  std::vector<CanvasObjectPtr> Children() const override;

 private:
  std::unique_ptr<WidgetRenderer> renderer_;
};

// A widget that can be switched off; what "off" means is the widget's own business.
class DisableableWidget : public Widget {
 public:
  bool Disabled() const;
  void Enable();
  void Disable();

 private:
  bool disabled_ = false;
};

// --- Input, delivered on the window's event-dispatch thread in the receiver's own coordinates. ---

struct PointEvent {
  Point Position;          // in the receiver's coordinates
  Point AbsolutePosition;  // in the window's content coordinates
};

struct DragEvent {
  PointEvent Point;
  toolkit::Point Dragged;  // movement since the previous drag event
};

class Tappable {
 public:
  virtual ~Tappable() = default;
  virtual void Tapped(const PointEvent& event) = 0;
};

class Draggable {
 public:
  virtual ~Draggable() = default;
  virtual void Dragged(const DragEvent& event) = 0;
  virtual void DragEnd() = 0;
};

class Hoverable {
 public:
  virtual ~Hoverable() = default;
  virtual void MouseIn(const PointEvent& event) = 0;
  virtual void MouseMoved(const PointEvent& event) = 0;
  virtual void MouseOut() = 0;
};

struct KeyEvent {
  std::string Name;  // "Space", "Return", "Escape", "Tab", "A", ...
};

class Focusable {
 public:
  virtual ~Focusable() = default;
  virtual void FocusGained() = 0;
  virtual void FocusLost() = 0;
  virtual void TypedRune(char32_t rune) = 0;
  virtual void TypedKey(const KeyEvent& key) = 0;
};

enum class CursorKind { Default, Pointer };

class Cursorable {
 public:
  virtual ~Cursorable() = default;
  virtual CursorKind Cursor() const = 0;
};

// A widget that wants its parts drawn in grey right now.
class Grayable {
 public:
  virtual ~Grayable() = default;
  virtual bool IsGray() const = 0;
};

}  // namespace toolkit
