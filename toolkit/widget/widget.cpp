/*
 * Gives widgets their lazily made renderer and routes layout, minimum size, refresh and child
 * listing through it; the on/off switch refreshes only when its state really changes.
 */
#include "toolkit/widget/widget.h"

namespace toolkit {

Widget::~Widget() {
  // Runs after the derived widget's own members are destroyed, so Destroy must not reach back into
  // them.
  if (renderer_) renderer_->Destroy();
}

WidgetRenderer* Widget::Renderer() {
  Guard g(lock());
  if (!renderer_) renderer_ = CreateRenderer();
  return renderer_.get();
}

void Widget::Resize(Extent size) {
  CanvasObject::Resize(size);
  Renderer()->Layout(size);
}

Extent Widget::MinSize() const {
  // The renderer is part of the widget's drawing state, made lazily even from const callers.
  return const_cast<Widget*>(this)->Renderer()->MinSize();
}

void Widget::Refresh() {
  Renderer()->Refresh();
  requestRedraw();
}

std::vector<CanvasObjectPtr> Widget::Children() const { return const_cast<Widget*>(this)->Renderer()->Objects(); }

bool DisableableWidget::Disabled() const {
  Guard g(lock());
  return disabled_;
}

void DisableableWidget::Enable() {
  {
    Guard g(lock());
    if (!disabled_) return;
    disabled_ = false;
  }
  Refresh();
}

void DisableableWidget::Disable() {
  {
    Guard g(lock());
    if (disabled_) return;
    disabled_ = true;
  }
  Refresh();
}

}  // namespace toolkit
