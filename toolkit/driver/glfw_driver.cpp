// Everything that touches GLFW lives here; input becomes dispatcher calls queued to the window's
// event-dispatch thread, so a handler that blocks never stops the drawing on the main thread.
#include "toolkit/driver/glfw_driver.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "toolkit/canvas/shapes.h"
#include "toolkit/painter/gl_painter.h"

namespace toolkit {

namespace {

// A thread that runs queued work in order until stopped.
class DispatchThread {
 public:
  DispatchThread() : thread_([this] { loop(); }) {}
  ~DispatchThread() {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      stop_ = true;
    }
    ready_.notify_all();
    thread_.join();
  }
  void post(std::function<void()> fn) {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      if (stop_) return;
      queue_.push_back(std::move(fn));
    }
    ready_.notify_all();
  }

 private:
  void loop() {
    while (true) {
      std::function<void()> fn;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait(lock, [this] { return stop_ || !queue_.empty(); });
        if (stop_) return;
        fn = std::move(queue_.front());
        queue_.pop_front();
      }
      fn();
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
  bool stop_ = false;
  std::thread thread_;
};

std::string keyName(int key) {
  switch (key) {
    case GLFW_KEY_SPACE: return "Space";
    case GLFW_KEY_ENTER: return "Return";
    case GLFW_KEY_KP_ENTER: return "Enter";
    case GLFW_KEY_ESCAPE: return "Escape";
    case GLFW_KEY_TAB: return "Tab";
    case GLFW_KEY_BACKSPACE: return "BackSpace";
    case GLFW_KEY_DELETE: return "Delete";
    case GLFW_KEY_LEFT: return "Left";
    case GLFW_KEY_RIGHT: return "Right";
    case GLFW_KEY_UP: return "Up";
    case GLFW_KEY_DOWN: return "Down";
    default: break;
  }
  if (key >= GLFW_KEY_A && key <= GLFW_KEY_Z) return std::string(1, static_cast<char>('A' + key - GLFW_KEY_A));
  if (key >= GLFW_KEY_0 && key <= GLFW_KEY_9) return std::string(1, static_cast<char>('0' + key - GLFW_KEY_0));
  return "";
}

class GlfwDriver;

class GlfwWindow : public Window, public std::enable_shared_from_this<GlfwWindow> {
 public:
  GlfwWindow(GlfwDriver* driver, std::string title, bool splash);
  ~GlfwWindow() override;

  void SetContent(CanvasObjectPtr content) override;
  void Resize(Extent size) override;
  void SetFixedSize(bool fixed) override;
  void CenterOnScreen() override;
  void Show() override;
  void Hide() override;
  void Close() override;
  std::pair<int, int> Pos() override;
  void SetPos(int x, int y) override;

  // Main thread only from here on.
  void create();
  void draw();
  bool isShown() const { return shown_; }
  bool isClosed() const { return closed_; }

 private:
  static GlfwWindow* of(GLFWwindow* handle) { return static_cast<GlfwWindow*>(glfwGetWindowUserPointer(handle)); }
  float scale() const;
  void centreNow();
  void applySize();
  void post(std::function<void(EventDispatcher&)> fn);
  void contentReplaced() override {
    post([](EventDispatcher& d) { d.contentReplaced(); });
  }

  GlfwDriver* driver_;
  bool splash_;
  GLFWwindow* handle_ = nullptr;
  // Pos and SetPos run on the caller's thread; this keeps them off a window being destroyed.
  std::mutex nativeMutex_;
  GlPainter painter_;
  bool painterReady_ = false;
  // Kept from size events rather than asked for every frame: asking is a round trip to the X server.
  int framebufferWidth_ = 0, framebufferHeight_ = 0;
  bool shown_ = false;
  bool closed_ = false;
  Point cursor_;
  GLFWcursor* hand_ = nullptr;
  std::unique_ptr<DispatchThread> dispatch_;
};

class GlfwDriver : public DesktopDriver {
 public:
  explicit GlfwDriver(NativeIdentity identity) : mainThread_(std::this_thread::get_id()), identity_(std::move(identity)) {
    if (!identity_.iconPath.empty()) icon_ = Picture::FromFile(identity_.iconPath)->Decoded();
  }
  ~GlfwDriver() override {
    for (auto& w : windows_) {
      if (!w->isClosed()) w->Close();
    }
    windows_.clear();
    glfwTerminate();
  }

  std::shared_ptr<Window> MakeWindow(const std::string& title) override { return make(title, false); }
  std::shared_ptr<Window> CreateSplashWindow() override { return make("", true); }

  void Run() override {
    using Clock = std::chrono::steady_clock;
    const auto frame = std::chrono::microseconds(1000000 / 60);
    Clock::time_point lastFrame{};
    while (!quit_) {
      runPending();
      App* app = CurrentApp();
      auto now = Clock::now();
      bool animating = app != nullptr && app->animations().running();
      // Animations advance at most once per frame time, however often events wake the loop.
      bool frameDue = animating && now - lastFrame >= frame;
      if (frameDue) animating = app->animations().tick(now);
      bool dirty = toolkitState().dirty.exchange(false);
      if (dirty || frameDue) {
        for (auto& w : windows_) {
          if (w->isShown()) w->draw();
        }
        lastFrame = now;
      }
      if (quit_) break;
      bool anyOpen = std::any_of(windows_.begin(), windows_.end(), [](auto& w) { return !w->isClosed(); });
      if (!anyOpen && !windows_.empty()) break;
      if (animating) {
        auto left = std::chrono::duration<double>(lastFrame + frame - Clock::now()).count();
        glfwWaitEventsTimeout(std::max(left, 0.001));
      } else {
        glfwWaitEvents();
      }
    }
    // A Quit made before Run still ends it; the flag is cleared only once the loop is over.
    quit_ = false;
  }

  void Quit() override {
    quit_ = true;
    glfwPostEmptyEvent();
  }

  void RunOnMain(std::function<void()> fn) override {
    if (std::this_thread::get_id() == mainThread_) {
      fn();
      return;
    }
    {
      std::lock_guard<std::mutex> guard(mutex_);
      queue_.push_back(std::move(fn));
    }
    glfwPostEmptyEvent();
  }

  // Runs `fn` on the main thread and waits for it.
  void runOnMainAndWait(const std::function<void()>& fn) {
    if (std::this_thread::get_id() == mainThread_) {
      fn();
      return;
    }
    std::promise<void> done;
    RunOnMain([&] {
      fn();
      done.set_value();
    });
    done.get_future().wait();
  }

  // The loop looks at the dirty flag before it sleeps, so a change made on the GUI thread needs no wake.
  void Wake() override {
    if (std::this_thread::get_id() != mainThread_) glfwPostEmptyEvent();
  }

  const std::string& nativeName() const { return identity_.name; }
  // The decoded icon, or nullptr (none asked for, or unreadable: that was logged once).
  const std::shared_ptr<const Image>& icon() const { return icon_; }

  void windowClosed() {
    bool anyOpen = std::any_of(windows_.begin(), windows_.end(), [](auto& w) { return !w->isClosed(); });
    if (!anyOpen) Quit();
  }

 private:
  std::shared_ptr<Window> make(const std::string& title, bool splash) {
    auto window = std::make_shared<GlfwWindow>(this, title, splash);
    runOnMainAndWait([&] {
      window->create();
      windows_.push_back(window);
    });
    return window;
  }

  void runPending() {
    while (true) {
      std::function<void()> fn;
      {
        std::lock_guard<std::mutex> guard(mutex_);
        if (queue_.empty()) return;
        fn = std::move(queue_.front());
        queue_.pop_front();
      }
      fn();
    }
  }

  std::thread::id mainThread_;
  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::shared_ptr<GlfwWindow>> windows_;  // main thread only; closed windows stay till the end
  std::atomic<bool> quit_{false};
  NativeIdentity identity_;
  std::shared_ptr<const Image> icon_;
};

GlfwWindow::GlfwWindow(GlfwDriver* driver, std::string title, bool splash)
    : driver_(driver), splash_(splash), dispatch_(std::make_unique<DispatchThread>()) {
  setTitle(std::move(title));
  if (splash) {
    padded_ = false;
    centre_ = true;
  }
  events().setCursorHandler([this](CursorKind kind) {
    driver_->RunOnMain([this, kind] {
      if (handle_ != nullptr) glfwSetCursor(handle_, kind == CursorKind::Pointer ? hand_ : nullptr);
    });
  });
}

GlfwWindow::~GlfwWindow() { dispatch_.reset(); }

void GlfwWindow::create() {
  glfwDefaultWindowHints();
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  glfwWindowHint(GLFW_DECORATED, splash_ ? GLFW_FALSE : GLFW_TRUE);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 2);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
  // The taskbar and the task switcher show the name and icon even where nothing draws them on the window.
  const std::string& title = Title().empty() ? driver_->nativeName() : Title();
  handle_ = glfwCreateWindow(100, 100, title.c_str(), nullptr, nullptr);
  if (handle_ == nullptr) {
    logError("cannot create a window");
    closed_ = true;
    return;
  }
  glfwSetWindowUserPointer(handle_, this);
  if (const auto& icon = driver_->icon()) {
    GLFWimage image{icon->width, icon->height, const_cast<unsigned char*>(icon->pixels.data())};
    glfwSetWindowIcon(handle_, 1, &image);
  }
  hand_ = glfwCreateStandardCursor(GLFW_HAND_CURSOR);

  glfwSetCursorPosCallback(handle_, [](GLFWwindow* h, double x, double y) {
    GlfwWindow* w = of(h);
    float s = w->scale();
    w->cursor_ = {static_cast<float>(x / s), static_cast<float>(y / s)};
    Point p = w->cursor_;
    w->post([p](EventDispatcher& d) { d.MouseMoved(p); });
  });
  glfwSetMouseButtonCallback(handle_, [](GLFWwindow* h, int button, int action, int) {
    if (button != GLFW_MOUSE_BUTTON_LEFT) return;
    GlfwWindow* w = of(h);
    Point p = w->cursor_;
    bool pressed = action == GLFW_PRESS;
    w->post([p, pressed](EventDispatcher& d) { d.MouseButton(pressed, p); });
  });
  glfwSetCursorEnterCallback(handle_, [](GLFWwindow* h, int entered) {
    if (!entered) of(h)->post([](EventDispatcher& d) { d.MouseLeft(); });
  });
  glfwSetKeyCallback(handle_, [](GLFWwindow* h, int key, int, int action, int) {
    if (action == GLFW_RELEASE) return;
    std::string name = keyName(key);
    if (name.empty()) return;
    of(h)->post([name](EventDispatcher& d) { d.KeyTyped({name}); });
  });
  glfwSetCharCallback(handle_, [](GLFWwindow* h, unsigned int codepoint) {
    of(h)->post([codepoint](EventDispatcher& d) { d.RuneTyped(static_cast<char32_t>(codepoint)); });
  });
  glfwSetWindowSizeCallback(handle_, [](GLFWwindow* h, int width, int height) {
    GlfwWindow* w = of(h);
    // A fixed window's size is the program's own: what comes back is one of its own requests,
    // perhaps an older one answered late, which must not become the window's size.
    if (w->FixedSize()) return;
    float s = w->scale();
    Extent size{width / s, height / s};
    if (size == w->CanvasSize()) return;
    w->Window::Resize(size);
  });
  glfwSetFramebufferSizeCallback(handle_, [](GLFWwindow* h, int width, int height) {
    GlfwWindow* w = of(h);
    w->framebufferWidth_ = width;
    w->framebufferHeight_ = height;
    toolkitState().dirty = true;
  });
  glfwGetFramebufferSize(handle_, &framebufferWidth_, &framebufferHeight_);
  glfwSetWindowRefreshCallback(handle_, [](GLFWwindow*) { toolkitState().dirty = true; });
  glfwSetWindowCloseCallback(handle_, [](GLFWwindow* h) {
    glfwSetWindowShouldClose(h, GLFW_FALSE);
    of(h)->Close();
  });

  glfwMakeContextCurrent(handle_);
  glfwSwapInterval(1);
  std::string error = painter_.init();
  if (!error.empty()) {
    logError(error);
  } else {
    painterReady_ = true;
  }
}

void GlfwWindow::post(std::function<void(EventDispatcher&)> fn) {
  // The window outlives its dispatch thread (the driver keeps every window till the end).
  dispatch_->post([this, fn = std::move(fn)] { fn(events()); });
}

float GlfwWindow::scale() const {
  if (handle_ == nullptr) return 1;
  float xs = 1, ys = 1;
  glfwGetWindowContentScale(handle_, &xs, &ys);
  return xs > 0 ? xs : 1;
}

void GlfwWindow::applySize() {
  if (handle_ == nullptr) return;
  Extent size = CanvasSize();
  float s = scale();
  int w = std::max(1, static_cast<int>(std::lround(size.Width * s)));
  int h = std::max(1, static_cast<int>(std::lround(size.Height * s)));
  int cw = 0, ch = 0;
  glfwGetWindowSize(handle_, &cw, &ch);
  if (cw != w || ch != h) {
    glfwSetWindowSize(handle_, w, h);
    // The server has the new size once the request is through; a window manager that changes it
    // again is heard from through the size callback.
    glfwGetFramebufferSize(handle_, &framebufferWidth_, &framebufferHeight_);
  }
}

// The canvas is never smaller than the content's minimum, so a size applied while the old content
// was still in place (a Resize just before the SetContent) must be applied again for the new one.
void GlfwWindow::SetContent(CanvasObjectPtr content) {
  Window::SetContent(std::move(content));
  driver_->RunOnMain([self = shared_from_this()] { self->applySize(); });
}

void GlfwWindow::Resize(Extent size) {
  Window::Resize(size);
  driver_->RunOnMain([self = shared_from_this()] { self->applySize(); });
}

void GlfwWindow::SetFixedSize(bool fixed) {
  Window::SetFixedSize(fixed);
  driver_->RunOnMain([self = shared_from_this(), fixed] {
    if (self->handle_ != nullptr) glfwSetWindowAttrib(self->handle_, GLFW_RESIZABLE, fixed ? GLFW_FALSE : GLFW_TRUE);
  });
}

void GlfwWindow::CenterOnScreen() {
  Window::CenterOnScreen();
  driver_->RunOnMain([self = shared_from_this()] {
    if (self->shown_) self->centreNow();
  });
}

void GlfwWindow::centreNow() {
  if (handle_ == nullptr) return;
  int wx = 0, wy = 0, ww = 0, wh = 0;
  glfwGetWindowPos(handle_, &wx, &wy);
  glfwGetWindowSize(handle_, &ww, &wh);
  // The monitor that holds the window's centre, else the primary one.
  int count = 0;
  GLFWmonitor** monitors = glfwGetMonitors(&count);
  GLFWmonitor* chosen = glfwGetPrimaryMonitor();
  for (int i = 0; i < count; ++i) {
    int mx = 0, my = 0;
    glfwGetMonitorPos(monitors[i], &mx, &my);
    const GLFWvidmode* mode = glfwGetVideoMode(monitors[i]);
    if (mode == nullptr) continue;
    int cx = wx + ww / 2, cy = wy + wh / 2;
    if (cx >= mx && cx < mx + mode->width && cy >= my && cy < my + mode->height) chosen = monitors[i];
  }
  if (chosen == nullptr) return;
  int mx = 0, my = 0;
  glfwGetMonitorPos(chosen, &mx, &my);
  const GLFWvidmode* mode = glfwGetVideoMode(chosen);
  if (mode == nullptr) return;
  glfwSetWindowPos(handle_, mx + (mode->width - ww) / 2, my + (mode->height - wh) / 2);
}

void GlfwWindow::Show() {
  driver_->RunOnMain([self = shared_from_this()] {
    if (self->handle_ == nullptr || self->closed_) return;
    self->layoutContent();
    self->applySize();
    if (!self->shown_ && self->centreRequested()) self->centreNow();
    glfwShowWindow(self->handle_);
    self->shown_ = true;
    requestRedraw();
  });
}

void GlfwWindow::Hide() {
  driver_->RunOnMain([self = shared_from_this()] {
    if (self->handle_ != nullptr) glfwHideWindow(self->handle_);
    self->shown_ = false;
  });
}

void GlfwWindow::Close() {
  driver_->RunOnMain([self = shared_from_this()] {
    if (self->closed_) return;
    self->closed_ = true;
    self->shown_ = false;
    if (self->handle_ != nullptr) {
      glfwMakeContextCurrent(self->handle_);
      self->painter_.release();
      glfwMakeContextCurrent(nullptr);
      if (self->hand_ != nullptr) glfwDestroyCursor(self->hand_);
      std::lock_guard<std::mutex> guard(self->nativeMutex_);
      glfwDestroyWindow(self->handle_);
      self->handle_ = nullptr;
    }
    self->runOnClosedOnce();
    self->driver_->windowClosed();
  });
}

std::pair<int, int> GlfwWindow::Pos() {
  std::lock_guard<std::mutex> guard(nativeMutex_);
  int x = 0, y = 0;
  if (handle_ != nullptr) glfwGetWindowPos(handle_, &x, &y);
  return {x, y};
}

void GlfwWindow::SetPos(int x, int y) {
  std::lock_guard<std::mutex> guard(nativeMutex_);
  if (handle_ != nullptr) glfwSetWindowPos(handle_, x, y);
}

void GlfwWindow::draw() {
  if (handle_ == nullptr || !painterReady_) return;
  if (glfwGetCurrentContext() != handle_) glfwMakeContextCurrent(handle_);
  painter_.setFramebuffer(framebufferWidth_, framebufferHeight_);
  Extent canvas = CanvasSize();
  float s = canvas.Width > 0 ? framebufferWidth_ / canvas.Width : scale();
  PaintWindow(*this, painter_, s);
  glfwSwapBuffers(handle_);
}

}  // namespace

std::unique_ptr<DesktopDriver> NewGlfwDriver(std::string* error, NativeIdentity identity) {
  static std::string lastError;
  glfwSetErrorCallback([](int, const char* text) { lastError = text; });
  if (!glfwInit()) {
    if (error != nullptr) *error = "cannot start the windowing layer: " + lastError;
    return nullptr;
  }
  glfwSetErrorCallback([](int, const char* text) { logError(std::string("GLFW: ") + text); });
  return std::make_unique<GlfwDriver>(std::move(identity));
}

}  // namespace toolkit
