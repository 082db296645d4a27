// Draws the canvas with OpenGL 2.1 / GLSL 1.10: every object is a textured quad, drawn with the
// "simple" program, or "simple_gray" when its direct parent is grey. Knows nothing of the windowing layer:
// the caller makes its context current and swaps buffers.
#pragma once

#include <map>
#include <string>

#include "toolkit/painter/painter.h"

namespace toolkit {

class GlPainter : public Painter {
 public:
  GlPainter() = default;
  ~GlPainter() override;
  GlPainter(const GlPainter&) = delete;
  GlPainter& operator=(const GlPainter&) = delete;

  // Loads GL functions and builds the programs; needs the context current. "" on success, else why not.
  std::string init();
  // The framebuffer's size in pixels, set before Begin.
  void setFramebuffer(int width, int height);

  void Begin(Extent canvasSize, float scale, Rgba background) override;
  void Paint(const CanvasObject& object, Point absolute, const CanvasObject* parent) override;
  void End() override;
  // Frees every GL object; needs the context current.
  void release();

 private:
  struct Texture {
    unsigned id = 0;
    std::string key;
    int width = 0;
    int height = 0;
    bool used = false;
  };

  Texture& texture(const CanvasObject& object, const std::string& key, int width, int height,
                   const unsigned char* premultipliedRgba, bool smooth);
  Texture* cached(const CanvasObject& object, const std::string& key);
  void drawQuad(const Texture& texture, float x, float y, float w, float h, bool gray);

  unsigned simple_ = 0;
  unsigned simpleGray_ = 0;
  unsigned buffer_ = 0;
  int fbWidth_ = 0;
  int fbHeight_ = 0;
  float scale_ = 1;
  std::map<const CanvasObject*, Texture> textures_;
};

}  // namespace toolkit
