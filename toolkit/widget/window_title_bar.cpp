/*
 * Draws a title bar and turns pointer events on it into window actions. Layout places the buttons,
 * and the hit tests derive their areas from the same size and offsets, so the two must change
 * together. A tap closes the window or moves it to the corner. The first event of a drag only
 * records where window and cursor were, later ones move the window by the cursor's travel, and
 * DragEnd makes the next event start afresh. The window is looked up through the slot at each
 * event and may be absent.
 */
#include "toolkit/widget/window_title_bar.h"

#include <utility>

namespace toolkit {

namespace {

class WindowTitleBarRenderer : public WidgetRenderer {
 public:
  explicit WindowTitleBarRenderer(WindowTitleBar* bar) : bar_(bar) {
    // The list is fixed now: objects set later are not drawn.
    if (bar->Background) objects_.push_back(bar->Background);
    if (bar->CloseBtn) objects_.push_back(bar->CloseBtn);
    if (bar->CloseBtnHover) {
      // Hidden from the start, so the plain close button shows until the pointer reaches it.
      bar->CloseBtnHover->Hide();
      objects_.push_back(bar->CloseBtnHover);
    }
    if (bar->MinBtn) objects_.push_back(bar->MinBtn);
  }

  void Destroy() override {}

  void Layout(Extent size) override {
    float w = size.Width, h = size.Height, ox = bar_->CloseOffsetX, oy = bar_->CloseOffsetY;
    // A 200x50 bar with offsets of 10 gets 30x30 buttons, the close button at x 160 and the other
    // at x 110.
    float button = h - 2 * oy;
    if (bar_->Background) bar_->Background->Resize({w, h});
    if (bar_->CloseBtn) {
      bar_->CloseBtn->Resize({button, button});
      bar_->CloseBtn->Move({w - h + ox, oy});
    }
    if (bar_->CloseBtnHover) {
      bar_->CloseBtnHover->Resize({h, h});
      bar_->CloseBtnHover->Move({w - h + ox, 0});
    }
    if (bar_->MinBtn) {
      bar_->MinBtn->Resize({button, button});
      bar_->MinBtn->Move({w - 2 * h + ox, oy});
    }
  }

  Extent MinSize() const override { return {bar_->MinWidth, bar_->MinHeight}; }
  std::vector<CanvasObjectPtr> Objects() const override { return objects_; }
  void Refresh() override { requestRedraw(); }

 private:
  WindowTitleBar* bar_;
  std::vector<CanvasObjectPtr> objects_;
};

}  // namespace

WindowTitleBar::WindowTitleBar(WindowSlot slot) : win(std::move(slot)) {}

std::shared_ptr<WindowTitleBar> NewWindowTitleBar(WindowSlot win) {
  return std::make_shared<WindowTitleBar>(std::move(win));
}

std::unique_ptr<WidgetRenderer> WindowTitleBar::CreateRenderer() {
  return std::make_unique<WindowTitleBarRenderer>(this);
}

bool WindowTitleBar::isInCloseRect(float x, float y) const {
  Extent s = Size();
  float w = s.Width, h = s.Height, ox = CloseOffsetX, oy = CloseOffsetY;
  return x >= w - h + ox && x <= w - ox && y >= oy && y <= h - oy;
}

bool WindowTitleBar::isInMinRect(float x, float y) const {
  Extent s = Size();
  float w = s.Width, h = s.Height, ox = CloseOffsetX, oy = CloseOffsetY;
  return x >= w - 2 * h + ox && x <= w - h - ox && y >= oy && y <= h - oy;
}

void WindowTitleBar::Tapped(const PointEvent& event) {
  if (!CloseBtn) return;
  auto window = win ? win() : nullptr;
  if (!window) return;
  if (isInCloseRect(event.Position.X, event.Position.Y)) window->Close();
  if (isInMinRect(event.Position.X, event.Position.Y)) window->SetPos(0, 0);
}

void WindowTitleBar::Dragged(const DragEvent& event) {
  auto window = win ? win() : nullptr;
  if (!dragFlag) {
    dragFlag = true;
    // Dragged is the movement since the previous event, so subtracting it gives the pressed point:
    // (105,22) after a move of (5,2) began at (100,20). A drag that began on a button is ignored
    // until DragEnd.
    Point press = event.Point.Position - event.Dragged;
    Extent s = Size();
    dragActive = press.Y >= 0 && press.Y <= s.Height && press.Y <= s.Width && !isInCloseRect(press.X, press.Y) &&
                 !isInMinRect(press.X, press.Y);
    if (window) {
      auto [x, y] = window->Pos();
      dragBeginX = x;
      dragBeginY = y;
    }
    if (auto cursor = cursorPosition()) {
      mouseBeginX = cursor.value().x;
      mouseBeginY = cursor.value().y;
    }
    return;
  }
  if (!dragActive || !window) return;
  // Screen positions are used because the event's own coordinates shift as the window moves. A
  // window that began at x 300 with the cursor at 500 goes to 320 once the cursor is at 520.
  auto cursor = cursorPosition();
  if (!cursor) return;
  window->SetPos(static_cast<int>(dragBeginX + cursor.value().x - mouseBeginX),
                 static_cast<int>(dragBeginY + cursor.value().y - mouseBeginY));
}

void WindowTitleBar::DragEnd() {
  dragFlag = false;
  dragActive = false;
}

void WindowTitleBar::MouseIn(const PointEvent& event) { MouseMoved(event); }

void WindowTitleBar::MouseMoved(const PointEvent& event) {
  if (!CloseBtn || !CloseBtnHover) return;
  if (isInCloseRect(event.Position.X, event.Position.Y)) {
    CloseBtnHover->Show();
    CloseBtn->Hide();
  } else {
    CloseBtnHover->Hide();
    CloseBtn->Show();
  }
}

void WindowTitleBar::MouseOut() {
  if (CloseBtn && CloseBtnHover) {
    CloseBtn->Show();
    CloseBtnHover->Hide();
  }
}

}  // namespace toolkit
