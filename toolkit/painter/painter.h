// What draws the canvas. The walk hands every visible object to the painter with its direct parent, so
// the painter can apply the parent's grey state.
#pragma once

#include <string>
#include <vector>

#include "toolkit/canvas/canvas_object.h"

namespace toolkit {

class Window;

class Painter {
 public:
  virtual ~Painter() = default;
  virtual void Begin(Extent canvasSize, float scale, Rgba background) = 0;
  virtual void Paint(const CanvasObject& object, Point absolute, const CanvasObject* parent) = 0;
  virtual void End() = 0;
};

// Walks the tree in drawing order under the canvas lock.
void PaintCanvas(const CanvasObjectPtr& root, Painter& painter);
// One frame of a window: its theme background and its content.
void PaintWindow(Window& window, Painter& painter, float scale);

// The direct parent asks for grey drawing.
bool ParentIsGray(const CanvasObject* parent);
// The opaque grey of a colour, with integer luma weights on the 16-bit premultiplied channels.
Rgba GrayOf(Rgba color);

// The programs a GL painter uses for texture-drawn objects.
inline constexpr const char* kProgramSimple = "simple";
inline constexpr const char* kProgramSimpleGray = "simple_gray";

// Records what would be drawn, for tests that need no display.
class RecordingPainter : public Painter {
 public:
  struct Entry {
    std::string kind;     // "rectangle", "circle", "text", "picture"
    Point absolute;
    Extent size;
    Rgba color;           // fill or text colour as drawn (texts already greyed)
    std::string program;  // "simple" or "simple_gray"
    std::string text;     // the text, or the picture's name
  };

  void Begin(Extent canvasSize, float scale, Rgba background) override;
  void Paint(const CanvasObject& object, Point absolute, const CanvasObject* parent) override;
  void End() override { ++frames; }

  Extent canvasSize;
  Rgba background;
  int frames = 0;
  std::vector<Entry> entries;
};

}  // namespace toolkit
