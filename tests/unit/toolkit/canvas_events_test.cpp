/*
 * Tests layout and input handling on small trees of canvas objects, without a real window system.
 * Probe widgets write each input they receive into a log owned by the test. An EventDispatcher
 * turns raw mouse and key input into taps, drags, hover and focus changes on these probes, and the
 * tests compare the log, whose order is part of what is checked.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture.h"
#include "toolkit/canvas/container.h"
#include "toolkit/canvas/shapes.h"
#include "toolkit/driver/event_dispatcher.h"

using namespace toolkit;

namespace {

// A plain widget that records every input it receives, in its own coordinates.
class Probe : public Widget, public Tappable, public Draggable, public Hoverable, public Focusable {
 public:
  explicit Probe(std::string name, std::vector<std::string>* log) : name_(std::move(name)), log_(log) {}
  std::unique_ptr<WidgetRenderer> CreateRenderer() override {
    // A renderer with nothing to draw: the probes matter for their place and input, not their
    // looks.
    struct R : WidgetRenderer {
      void Destroy() override {}
      void Layout(Extent) override {}
      Extent MinSize() const override { return {10, 10}; }
      std::vector<CanvasObjectPtr> Objects() const override { return {}; }
      void Refresh() override {}
    };
    return std::make_unique<R>();
  }
  void Tapped(const PointEvent& e) override { add("tap", e.Position); }
  // Writes two lines for each drag event: where the pointer is now, then how far it moved since
  // the last event.
  void Dragged(const DragEvent& e) override {
    add("drag", e.Point.Position);
    add("delta", e.Dragged);
  }
  void DragEnd() override { log_->push_back(name_ + " dragend"); }
  void MouseIn(const PointEvent& e) override { add("in", e.Position); }
  void MouseMoved(const PointEvent& e) override { add("moved", e.Position); }
  void MouseOut() override { log_->push_back(name_ + " out"); }
  void FocusGained() override { log_->push_back(name_ + " focus"); }
  void FocusLost() override { log_->push_back(name_ + " blur"); }
  // The character is logged as its decimal code, so x appears as 120.
  void TypedRune(char32_t r) override { log_->push_back(name_ + " rune " + std::to_string(r)); }
  void TypedKey(const KeyEvent& k) override { log_->push_back(name_ + " key " + k.Name); }

 private:
  // Coordinates are cut to whole numbers, which loses nothing here as the tests use whole
  // positions.
  void add(const char* what, Point p) {
    log_->push_back(name_ + " " + what + " " + std::to_string(static_cast<int>(p.X)) + "," +
                    std::to_string(static_cast<int>(p.Y)));
  }
  std::string name_;
  // Not owned: the vector must outlive each use of the probe, so the tests declare it first.
  std::vector<std::string>* log_;
};

// Position and size are set by hand because NewWithoutLayout containers leave their children where
// they are.
std::shared_ptr<Probe> probeAt(const char* name, std::vector<std::string>* log, Point at, Extent size) {
  auto p = std::make_shared<Probe>(name, log);
  p->Move(at);
  p->Resize(size);
  return p;
}

}  // namespace

TEST(ToolkitLayout, VerticalBoxStacksAtMinimumHeightsWithThemePadding) {
  toolkit_test::HeadlessApp app;
  auto a = std::make_shared<Rectangle>();
  a->SetMinSize({30, 10});
  auto hidden = std::make_shared<Rectangle>();
  hidden->SetMinSize({500, 500});
  hidden->Hide();
  auto b = std::make_shared<Rectangle>();
  b->SetMinSize({50, 20});
  auto box = NewVBox({a, hidden, b});
  float pad = currentTheme().Size("padding");
  // The width is the larger of 30 and 50; the height is 10 + 20 plus one gap. The hidden child
  // counts for neither its size nor a second gap.
  EXPECT_EQ(box->MinSize(), (Extent{50, 30 + pad}));
  box->Resize({200, 100});
  EXPECT_EQ(a->Position(), (Point{0, 0}));
  // Children are stretched to the full width but keep their minimum height, so spare height stays
  // empty below them.
  EXPECT_EQ(a->Size(), (Extent{200, 10}));
  EXPECT_EQ(b->Position(), (Point{0, 10 + pad}));
  EXPECT_EQ(b->Size(), (Extent{200, 20}));
}

TEST(ToolkitLayout, ContainerWithoutLayoutKeepsPlacesAndHoldsItsChildren) {
  auto c1 = std::make_shared<Circle>();
  c1->Resize({8, 8});
  auto c2 = std::make_shared<Circle>();
  c2->Resize({8, 8});
  c2->Move({28, 0});
  auto box = NewWithoutLayout({c1, c2});
  box->Resize({300, 300});
  EXPECT_EQ(c2->Position(), (Point{28, 0}));
  // Reaches to the far edge of the furthest child, 28 + 8 = 36, whatever size the box itself was
  // given.
  EXPECT_EQ(box->MinSize(), (Extent{36, 8}));
}

TEST(ToolkitLayout, PaddedWindowInsetsContentUnpaddedFillsIt) {
  toolkit_test::HeadlessApp app;
  auto content = std::make_shared<Rectangle>();
  auto window = app.app->NewWindow("t");
  window->SetContent(content);
  window->Resize({100, 80});
  float pad = currentTheme().Size("padding");
  EXPECT_EQ(content->Position(), (Point{pad, pad}));
  // The padding is taken off on both sides, hence twice in each direction.
  EXPECT_EQ(content->Size(), (Extent{100 - 2 * pad, 80 - 2 * pad}));
  window->SetPadded(false);
  // Changing the padding lays the content out again at once, without another Resize.
  EXPECT_EQ(content->Position(), (Point{0, 0}));
  EXPECT_EQ(content->Size(), (Extent{100, 80}));
}

TEST(ToolkitEvents, HitTestingPicksTheTopmostAndSkipsHidden) {
  std::vector<std::string> log;
  auto under = probeAt("under", &log, {0, 0}, {100, 100});
  auto over = probeAt("over", &log, {50, 50}, {100, 100});
  auto nested = NewWithoutLayout({probeAt("inner", &log, {5, 5}, {10, 10})});
  nested->Move({200, 200});
  auto root = NewWithoutLayout({under, over, nested});
  auto tappable = [](CanvasObject& o) { return dynamic_cast<Tappable*>(&o) != nullptr; };

  struct Case {
    Point at;
    const char* expected;  // nullptr: nothing
  };
  // "over" covers 50 up to but not including 150, so 149 hits and 150 does not. It comes after
  // "under" among the children, so it wins at 60,60. "inner" starts at 200 + 5 = 205, so 206 hits
  // and 204 misses.
  std::vector<Case> cases = {{{10, 10}, "under"}, {{60, 60}, "over"},   {{149, 149}, "over"},
                             {{150, 150}, nullptr}, {{206, 206}, "inner"}, {{204, 204}, nullptr}};
  for (const auto& c : cases) {
    auto hit = hitTest(root, c.at, tappable);
    if (c.expected == nullptr) {
      EXPECT_FALSE(hit) << c.at.X;
      continue;
    }
    ASSERT_TRUE(hit) << c.at.X;
    auto* probe = dynamic_cast<Probe*>(hit->object.get());
    ASSERT_NE(probe, nullptr);
    // Tapping the object found makes it log its name, which tells which probe was hit.
    probe->Tapped({});
    // rfind with position 0 matches only at the start, so this is a prefix test.
    EXPECT_EQ(log.back().rfind(c.expected, 0), 0u) << c.at.X << " got " << log.back();
  }
  over->Hide();
  auto hit = hitTest(root, {60, 60}, tappable);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->object, under);
}

TEST(ToolkitEvents, TapsAndDragsArriveInTheReceiversCoordinates) {
  std::vector<std::string> log;
  auto target = probeAt("p", &log, {40, 30}, {100, 50});
  auto root = NewWithoutLayout({target});
  root->Move({4, 4});  // as in a padded window
  // The dispatcher is given a function that returns the root rather than the root itself.
  EventDispatcher events([&] { return CanvasObjectPtr(root); });

  // The target's corner is at 4 + 40, 4 + 30 = 44,34, so the pointer at 54,44 is 10,10 for the
  // widget.
  events.MouseButton(true, {54, 44});
  events.MouseButton(false, {54, 44});
  EXPECT_EQ(log, (std::vector<std::string>{"p focus", "p tap 10,10"}));

  log.clear();
  // No second "p focus" is expected, since the widget has held the focus since the first press.
  events.MouseButton(true, {54, 44});
  // The first delta is measured from the press: 64 - 54 = 10 and 46 - 44 = 2. The drag is reported
  // before the hover event of the same movement.
  events.MouseMoved({64, 46});
  events.MouseMoved({74, 56});
  // After a drag, the release ends the drag and does not count as a tap, even though it is over
  // the same widget.
  events.MouseButton(false, {74, 56});
  std::vector<std::string> want = {"p drag 20,12", "p delta 10,2",  "p in 20,12",  "p drag 30,22",
                                   "p delta 10,10", "p moved 30,22", "p dragend"};
  EXPECT_EQ(log, want);
}

TEST(ToolkitEvents, ReleaseElsewhereIsNoTapAndHoverLeaves) {
  std::vector<std::string> log;
  auto a = probeAt("a", &log, {0, 0}, {10, 10});
  auto b = probeAt("b", &log, {20, 0}, {10, 10});
  auto root = NewWithoutLayout({a, b});
  EventDispatcher events([&] { return CanvasObjectPtr(root); });
  events.MouseMoved({5, 5});
  events.MouseMoved({25, 5});
  events.MouseMoved({50, 50});
  // The old widget hears that the pointer left before the new one hears that it came in.
  EXPECT_EQ(log, (std::vector<std::string>{"a in 5,5", "a out", "b in 5,5", "b out"}));
  log.clear();
  // Pressed on a, released on b: a tap of neither.
  events.MouseButton(true, {5, 5});
  events.MouseButton(false, {25, 5});
  // Only taps are ruled out, as the press may still log other events such as a focus change.
  for (const auto& line : log) EXPECT_EQ(line.find("tap"), std::string::npos) << line;
}

TEST(ToolkitEvents, KeysGoToTheFocusedWidgetAndFocusMoves) {
  std::vector<std::string> log;
  auto a = probeAt("a", &log, {0, 0}, {10, 10});
  auto b = probeAt("b", &log, {20, 0}, {10, 10});
  auto root = NewWithoutLayout({a, b});
  EventDispatcher events([&] { return CanvasObjectPtr(root); });
  // With nothing focused, the key is dropped.
  events.KeyTyped({"Space"});
  EXPECT_TRUE(log.empty());
  events.MouseButton(true, {5, 5});
  events.MouseButton(false, {5, 5});
  events.KeyTyped({"Space"});
  events.RuneTyped(U'x');
  events.MouseButton(true, {25, 5});
  events.MouseButton(false, {25, 5});
  // The press on b takes the focus from a first, so the blur comes before b's focus, and both
  // before the tap.
  std::vector<std::string> want = {"a focus", "a tap 5,5", "a key Space", "a rune 120", "a blur", "b focus",
                                   "b tap 5,5"};
  EXPECT_EQ(log, want);
}
