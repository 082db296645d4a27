// A group of objects, placed by a layout or, without one, where each was put.
#pragma once

#include <memory>
#include <vector>

#include "toolkit/canvas/canvas_object.h"
#include "toolkit/layout/layout.h"

namespace toolkit {

class Container : public CanvasObject {
 public:
  explicit Container(std::shared_ptr<Layout> layout = nullptr, std::vector<CanvasObjectPtr> objects = {});

  void Add(CanvasObjectPtr object);
  void RemoveAll();
  std::vector<CanvasObjectPtr> Objects() const;
  std::vector<CanvasObjectPtr> Children() const override { return Objects(); }

  void Resize(Extent size) override;
  // With a layout, the layout's minimum; without, the extent that holds every child where it is.
  Extent MinSize() const override;
  void Refresh() override;

 private:
  std::shared_ptr<Layout> layout_;
  std::vector<CanvasObjectPtr> objects_;
};

std::shared_ptr<Container> NewWithoutLayout(std::vector<CanvasObjectPtr> objects = {});
std::shared_ptr<Container> NewVBox(std::vector<CanvasObjectPtr> objects = {});

}  // namespace toolkit
