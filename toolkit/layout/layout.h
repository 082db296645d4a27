// Strategies that place a container's objects.
#pragma once

#include <memory>
#include <vector>

#include "toolkit/canvas/canvas_object.h"

namespace toolkit {

class Layout {
 public:
  virtual ~Layout() = default;
  virtual void Arrange(const std::vector<CanvasObjectPtr>& objects, Extent size) = 0;
  virtual Extent MinSize(const std::vector<CanvasObjectPtr>& objects) const = 0;
};

// Stacks the visible objects top to bottom at their minimum heights and the full width, with the
// theme's "padding" between them.
class VBoxLayout : public Layout {
 public:
  void Arrange(const std::vector<CanvasObjectPtr>& objects, Extent size) override;
  Extent MinSize(const std::vector<CanvasObjectPtr>& objects) const override;
};

std::shared_ptr<Layout> NewVBoxLayout();

}  // namespace toolkit
