// A button with no look of its own: it draws its items where they were put and is as large as they are.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "toolkit/widget/widget.h"

namespace toolkit {

// The smallest rectangle holding every rectangle of the list (an empty list gives an empty rectangle).
Rect MergeRects(const std::vector<Rect>& rects);
// One rectangle per object: its position and, per dimension, the larger of its size and minimum size.
Rect MergeRectsCanvasObjects(const std::vector<CanvasObjectPtr>& objects);

class MultipartButton : public DisableableWidget,
                        public Tappable,
                        public Focusable,
                        public Hoverable,
                        public Cursorable,
                        public Grayable {
 public:
  std::function<void()> OnTapped;

  void Append(CanvasObjectPtr item);
  std::vector<CanvasObjectPtr> Items() const;

  Extent MinSize() const override;
  Extent Size() const override;
  CursorKind Cursor() const override;
  void Tapped(const PointEvent& event) override;
  void TypedKey(const KeyEvent& key) override;
  void TypedRune(char32_t rune) override;
  void FocusGained() override;
  void FocusLost() override;
  void MouseIn(const PointEvent& event) override;
  void MouseMoved(const PointEvent& event) override;
  void MouseOut() override;
  bool IsGray() const override;
  std::unique_ptr<WidgetRenderer> CreateRenderer() override;

  bool hovered() const;
  bool focused() const;

 private:
  std::vector<CanvasObjectPtr> items_;
  bool hovered_ = false;
  bool focused_ = false;
};

}  // namespace toolkit
