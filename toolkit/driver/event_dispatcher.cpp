/*
 * Finds which canvas object should receive each pointer event and remembers enough between events
 * to form taps, drags, hover and focus. Each interface is searched for separately, so one press
 * can tap one object, drag another and focus a third. A press records its receivers, moves may
 * turn it into a drag, and the release ends the drag or delivers the tap. Keys and runes go to the
 * focused object without any hit test.
 */
#include "toolkit/driver/event_dispatcher.h"

namespace toolkit {

namespace {

// Right and bottom edges are excluded, so a point on the border of two adjoining objects hits just
// one: x = 10 with width 100 covers 10 up to, but not including, 110.
bool inside(Point p, Point topLeft, Extent size) {
  return p.X >= topLeft.X && p.Y >= topLeft.Y && p.X < topLeft.X + size.Width && p.Y < topLeft.Y + size.Height;
}

// Positions are relative to the parent, so the absolute offset is summed on the way down. A hidden
// object hides its whole subtree, while children outside their parent's bounds can still be hit.
// Children are tried before the object itself because they are drawn over it.
std::optional<Hit> walk(const CanvasObjectPtr& object, Point parentAbsolute, Point point,
                        const std::function<bool(CanvasObject&)>& accepts) {
  if (!object || !object->Visible()) return std::nullopt;
  Point absolute = parentAbsolute + object->Position();
  auto children = object->Children();
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    if (auto hit = walk(*it, absolute, point, accepts)) return hit;
  }
  if (accepts(*object) && inside(point, absolute, object->Size())) return Hit{object, absolute};
  return std::nullopt;
}

template <typename Interface>
std::function<bool(CanvasObject&)> implements() {
  // The runtime cast lets an object take part in an event kind simply by implementing its
  // interface.
  return [](CanvasObject& o) { return dynamic_cast<Interface*>(&o) != nullptr; };
}

template <typename Interface>
Interface* as(const std::optional<Hit>& hit) {
  return hit ? dynamic_cast<Interface*>(hit->object.get()) : nullptr;
}

PointEvent eventAt(const Hit& hit, Point position) { return {position - hit.absolute, position}; }

}  // namespace

std::optional<Hit> hitTest(const CanvasObjectPtr& root, Point point,
                           const std::function<bool(CanvasObject&)>& accepts) {
  return walk(root, {}, point, accepts);
}

EventDispatcher::EventDispatcher(std::function<CanvasObjectPtr()> root) : root_(std::move(root)) {}

void EventDispatcher::MouseMoved(Point position) {
  // A drag begins with the first move away from the press point. Pressing at (10, 10) and moving
  // to (13, 10), then (15, 10), reports deltas of (3, 0) and (2, 0). The receiver stays the one
  // found at the press, even when the pointer leaves it.
  if (pressed_ && pressDrag_ && (dragging_ || !(position == pressPosition_))) {
    Point previous = dragging_ ? lastDragPosition_ : pressPosition_;
    dragging_ = true;
    lastDragPosition_ = position;
    as<Draggable>(pressDrag_)->Dragged({eventAt(*pressDrag_, position), position - previous});
  }
  updateHover(position);
  updateCursor(position);
}

void EventDispatcher::MouseButton(bool pressed, Point position) {
  auto root = root_();
  if (pressed) {
    pressed_ = true;
    dragging_ = false;
    pressPosition_ = position;
    pressTap_ = hitTest(root, position, implements<Tappable>());
    pressDrag_ = hitTest(root, position, implements<Draggable>());
    auto focus = hitTest(root, position, implements<Focusable>());
    CanvasObjectPtr next = focus ? focus->object : nullptr;
    // Pressing the focused object again sends no focus events. Pressing where nothing is focusable
    // leaves next null and clears the focus.
    if (next != focused_) {
      if (auto* old = dynamic_cast<Focusable*>(focused_.get())) old->FocusLost();
      focused_ = next;
      if (auto* now = dynamic_cast<Focusable*>(focused_.get())) now->FocusGained();
    }
    return;
  }
  // Ignores a release with no recorded press, such as one that follows contentReplaced.
  if (!pressed_) return;
  pressed_ = false;
  // A press that became a drag never ends as a tap.
  if (dragging_) {
    dragging_ = false;
    if (auto* d = as<Draggable>(pressDrag_)) d->DragEnd();
  } else if (pressTap_) {
    // A tap needs the press and the release on the same receiver.
    auto release = hitTest(root, position, implements<Tappable>());
    if (release && release->object == pressTap_->object) as<Tappable>(release)->Tapped(eventAt(*release, position));
  }
  pressTap_.reset();
  pressDrag_.reset();
}

void EventDispatcher::MouseLeft() {
  if (auto* h = as<Hoverable>(hovered_)) h->MouseOut();
  hovered_.reset();
}

void EventDispatcher::KeyTyped(const KeyEvent& key) {
  if (auto* f = dynamic_cast<Focusable*>(focused_.get())) f->TypedKey(key);
}

void EventDispatcher::RuneTyped(char32_t rune) {
  if (auto* f = dynamic_cast<Focusable*>(focused_.get())) f->TypedRune(rune);
}

// Hover goes first so the old receiver still gets its MouseOut. Clearing the pressed state makes a
// button release that arrives afterwards do nothing.
void EventDispatcher::contentReplaced() {
  MouseLeft();
  pressed_ = false;
  dragging_ = false;
  pressTap_.reset();
  pressDrag_.reset();
  focused_.reset();
}

void EventDispatcher::updateHover(Point position) {
  auto hit = hitTest(root_(), position, implements<Hoverable>());
  // Compared by object, not by position, so movement within one receiver gives MouseMoved; a
  // change of receiver gives MouseOut to the old one before MouseIn to the new one.
  bool same = hit && hovered_ && hit->object == hovered_->object;
  if (same) {
    as<Hoverable>(hit)->MouseMoved(eventAt(*hit, position));
    return;
  }
  if (auto* old = as<Hoverable>(hovered_)) old->MouseOut();
  hovered_ = hit;
  if (auto* now = as<Hoverable>(hovered_)) now->MouseIn(eventAt(*hovered_, position));
}

void EventDispatcher::updateCursor(Point position) {
  auto hit = hitTest(root_(), position, implements<Cursorable>());
  CursorKind kind = hit ? as<Cursorable>(hit)->Cursor() : CursorKind::Default;
  // Remembers the last kind so the handler is called only on a change.
  if (kind == cursor_) return;
  cursor_ = kind;
  if (cursorHandler_) cursorHandler_(kind);
}

}  // namespace toolkit
