// The base of everything that can be drawn: a place, a size, a minimum size and a visibility.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "toolkit/geometry.h"
#include "toolkit/toolkit_state.h"

namespace toolkit {

class CanvasObject : public std::enable_shared_from_this<CanvasObject> {
 public:
  virtual ~CanvasObject() = default;

  Point Position() const;
  virtual Extent Size() const;
  bool Visible() const;

  virtual void Move(Point position);
  virtual void Resize(Extent size);
  virtual Extent MinSize() const;
  void SetMinSize(Extent size);
  virtual void Show();
  virtual void Hide();
  // Asks for the object to be drawn again.
  virtual void Refresh();

  // The objects drawn as part of this one, in drawing order (containers and widgets have some).
  virtual std::vector<std::shared_ptr<CanvasObject>> Children() const { return {}; }

 protected:
  using Guard = std::lock_guard<std::recursive_mutex>;
  static std::recursive_mutex& lock() { return toolkitState().canvas; }

 private:
  Point position_;
  Extent size_;
  Extent minSize_;
  bool hidden_ = false;
};

using CanvasObjectPtr = std::shared_ptr<CanvasObject>;

}  // namespace toolkit
