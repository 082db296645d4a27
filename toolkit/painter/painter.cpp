/*
 * Walks the object tree and hands each visible object to a Painter with its absolute position.
 * PaintWindow brackets that walk with Begin and End to make one frame. RecordingPainter keeps the
 * last frame as a list and decides on grey through the same ParentIsGray and GrayOf as the GL
 * painter.
 */
#include "toolkit/painter/painter.h"

#include <mutex>

#include "toolkit/canvas/shapes.h"
#include "toolkit/driver/app.h"
#include "toolkit/driver/window.h"
#include "toolkit/widget/widget.h"

namespace toolkit {

namespace {

// Visits parents before children, so children are painted on top; an invisible object hides its
// whole subtree. Positions are relative to the parent and add up on the way down.
void walk(const CanvasObjectPtr& object, Point parentAbsolute, const CanvasObject* parent, Painter& painter) {
  if (!object || !object->Visible()) return;
  Point absolute = parentAbsolute + object->Position();
  painter.Paint(*object, absolute, parent);
  for (const auto& child : object->Children()) walk(child, absolute, object.get(), painter);
}

}  // namespace

void PaintCanvas(const CanvasObjectPtr& root, Painter& painter) {
  // The mutex is recursive, so a thread that already holds the canvas lock can paint.
  std::lock_guard<std::recursive_mutex> guard(toolkitState().canvas);
  walk(root, {}, nullptr, painter);
}

void PaintWindow(Window& window, Painter& painter, float scale) {
  Rgba background = currentTheme().Color("background", ThemeVariant::Dark).value_or(Rgba{0, 0, 0, 255});
  painter.Begin(window.CanvasSize(), scale, background);
  PaintCanvas(window.Content(), painter);
  painter.End();
}

bool ParentIsGray(const CanvasObject* parent) {
  // The cast gives null for a null parent too, so the root is never grey.
  auto* gray = dynamic_cast<const Grayable*>(parent);
  return gray != nullptr && gray->IsGray();
}

Rgba GrayOf(Rgba c) {
  // 8-bit straight alpha to 16-bit premultiplied, as the colour would be read by a compositor.
  uint32_t a = c.A * 0x101u;
  auto channel = [a](uint8_t v) { return static_cast<uint32_t>(v * 0x101u) * a / 0xffffu; };
  // The weights add up to 65536, so the sum fits in 32 bits even for white, and the shift leaves 8
  // bits. White at alpha 128 has channels of 32896 and becomes an opaque grey of 128.
  uint32_t y = (19595u * channel(c.R) + 38470u * channel(c.G) + 7471u * channel(c.B) + (1u << 15)) >> 24;
  auto g = static_cast<uint8_t>(y);
  return {g, g, g, 255};
}

void RecordingPainter::Begin(Extent size, float, Rgba bg) {
  canvasSize = size;
  background = bg;
  entries.clear();
}

void RecordingPainter::Paint(const CanvasObject& object, Point absolute, const CanvasObject* parent) {
  bool gray = ParentIsGray(parent);
  const char* program = gray ? kProgramSimpleGray : kProgramSimple;
  if (auto* r = dynamic_cast<const Rectangle*>(&object)) {
    entries.push_back({"rectangle", absolute, object.Size(), r->FillColor(), program, ""});
  } else if (auto* c = dynamic_cast<const Circle*>(&object)) {
    entries.push_back({"circle", absolute, object.Size(), c->FillColor(), program, ""});
  } else if (auto* p = dynamic_cast<const Picture*>(&object)) {
    entries.push_back({"picture", absolute, object.Size(), {}, program, p->Name()});
  } else if (auto* t = dynamic_cast<const Text*>(&object)) {
    // Texts keep their program; only their colour turns grey.
    Rgba color = gray ? GrayOf(t->Color()) : t->Color();
    entries.push_back({"text", absolute, object.Size(), color, kProgramSimple, t->Content()});
  }
}

}  // namespace toolkit
