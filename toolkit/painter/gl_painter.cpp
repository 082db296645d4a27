/*
 * Draws canvas objects as textured quads, keeping one texture per object between frames. After
 * init, a frame runs setFramebuffer if the size changed, Begin, a Paint for each object, and End.
 * Begin clears the used flag of every texture, Paint sets it again through cached or texture, and
 * End deletes what stayed unmarked. Paint turns an object into premultiplied RGBA pixels plus a
 * key, and uploads only when the key differs from the stored one. The same GL context has to be
 * current from init up to release.
 */
#include "toolkit/painter/gl_painter.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "toolkit/canvas/shapes.h"
#include "toolkit/driver/app.h"
#include "toolkit/text/font_cache.h"

namespace toolkit {

namespace {

// Positions arrive from drawQuad already in clip space, so no matrix is applied.
const char* const kVertex = R"(#version 110
attribute vec2 vert;
attribute vec2 vertTexCoord;
varying vec2 fragTexCoord;
void main() {
  fragTexCoord = vertTexCoord;
  gl_Position = vec4(vert, 0.0, 1.0);
}
)";

const char* const kFragmentSimple = R"(#version 110
uniform sampler2D tex;
varying vec2 fragTexCoord;
void main() {
  gl_FragColor = texture2D(tex, fragTexCoord);
}
)";

// Textures hold premultiplied colour, so the grey of the premultiplied channels is the premultiplied grey.
const char* const kFragmentSimpleGray = R"(#version 110
uniform sampler2D tex;
varying vec2 fragTexCoord;
void main() {
  vec4 color = texture2D(tex, fragTexCoord);
  float gray = 0.299 * color.r + 0.587 * color.g + 0.114 * color.b;
  gl_FragColor = vec4(gray, gray, gray, color.a);
}
)";

// Returns the shader even when compilation fails; error is written only on failure, so the caller
// can pass one string through several calls.
GLuint compile(GLenum kind, const char* source, std::string& error) {
  GLuint shader = glCreateShader(kind);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[1024] = {};
    glGetShaderInfoLog(shader, sizeof log, nullptr, log);
    error = std::string("shader does not compile: ") + log;
  }
  return shader;
}

GLuint link(const char* fragment, std::string& error) {
  GLuint vs = compile(GL_VERTEX_SHADER, kVertex, error);
  GLuint fs = compile(GL_FRAGMENT_SHADER, fragment, error);
  GLuint program = glCreateProgram();
  glAttachShader(program, vs);
  glAttachShader(program, fs);
  // Locations take effect at link time, so they must be bound before glLinkProgram; drawQuad
  // relies on 0 and 1 in both programs.
  glBindAttribLocation(program, 0, "vert");
  glBindAttribLocation(program, 1, "vertTexCoord");
  glLinkProgram(program);
  // Attached shaders are only flagged for deletion here and go away with the program.
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint ok = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  // A shader that did not compile makes the link fail too, so its message is kept instead of the
  // less useful link log.
  if (!ok && error.empty()) {
    char log[1024] = {};
    glGetProgramInfoLog(program, sizeof log, nullptr, log);
    error = std::string("program does not link: ") + log;
  }
  return program;
}

std::string colorKey(Rgba c) {
  return std::to_string(c.R) + "," + std::to_string(c.G) + "," + std::to_string(c.B) + "," + std::to_string(c.A);
}

// Adding 127 rounds to nearest: 200 at alpha 128 gives (25600 + 127) / 255 = 100. The result never
// exceeds a, as premultiplied colour requires.
uint8_t premultiply(uint8_t v, uint8_t a) { return static_cast<uint8_t>((v * a + 127) / 255); }

}  // namespace

// Frees no GL objects; release has to run earlier, while the context is current.
GlPainter::~GlPainter() = default;

std::string GlPainter::init() {
  // Must be set before glewInit, so that GLEW also loads entry points the driver does not
  // advertise.
  glewExperimental = GL_TRUE;
  GLenum status = glewInit();
  // GLEW 2.2 reports a missing GLX display when the context is EGL; the functions load all the same.
  if (status != GLEW_OK && status != GLEW_ERROR_NO_GLX_DISPLAY) {
    return std::string("cannot load OpenGL functions: ") + reinterpret_cast<const char*>(glewGetErrorString(status));
  }
  if (glCreateShader == nullptr) return "OpenGL 2.0 shaders are not available";
  std::string error;
  // The ids are stored even when building fails, so release can still delete them.
  simple_ = link(kFragmentSimple, error);
  simpleGray_ = link(kFragmentSimpleGray, error);
  glGenBuffers(1, &buffer_);
  return error;
}

void GlPainter::setFramebuffer(int width, int height) {
  fbWidth_ = width;
  fbHeight_ = height;
}

void GlPainter::Begin(Extent, float scale, Rgba bg) {
  scale_ = scale;
  glViewport(0, 0, fbWidth_, fbHeight_);
  glClearColor(bg.R / 255.0f, bg.G / 255.0f, bg.B / 255.0f, bg.A / 255.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glEnable(GL_BLEND);
  // The source factor is GL_ONE because the textures are premultiplied; GL_SRC_ALPHA would apply
  // alpha twice and darken soft edges.
  glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  for (auto& [object, tex] : textures_) tex.used = false;
}

void GlPainter::End() {
  // Objects not drawn this frame may be gone; their textures are made again if they come back.
  for (auto it = textures_.begin(); it != textures_.end();) {
    if (!it->second.used) {
      glDeleteTextures(1, &it->second.id);
      it = textures_.erase(it);
    } else {
      ++it;
    }
  }
  glFlush();
}

void GlPainter::release() {
  for (auto& [object, tex] : textures_) glDeleteTextures(1, &tex.id);
  textures_.clear();
  if (simple_) glDeleteProgram(simple_);
  if (simpleGray_) glDeleteProgram(simpleGray_);
  if (buffer_) glDeleteBuffers(1, &buffer_);
  // With the ids zeroed and the map empty, a second release does nothing.
  simple_ = simpleGray_ = buffer_ = 0;
}

// Returns the object's texture only if its key still matches, and marks it so that End keeps it.
// On null the caller builds the pixels and calls texture, which replaces the old entry.
GlPainter::Texture* GlPainter::cached(const CanvasObject& object, const std::string& key) {
  auto it = textures_.find(&object);
  if (it == textures_.end() || it->second.key != key) return nullptr;
  it->second.used = true;
  return &it->second;
}

// Uploads pixels under a new key, reusing the object's GL texture id if it has one. rgba must hold
// width * height * 4 premultiplied bytes, top row first. The reference stays valid until End or
// release erases the entry, since map insertions do not move nodes.
GlPainter::Texture& GlPainter::texture(const CanvasObject& object, const std::string& key, int width, int height,
                                       const unsigned char* rgba, bool smooth) {
  Texture& tex = textures_[&object];
  if (tex.id == 0) glGenTextures(1, &tex.id);
  tex.key = key;
  tex.width = width;
  tex.height = height;
  tex.used = true;
  glBindTexture(GL_TEXTURE_2D, tex.id);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, smooth ? GL_LINEAR : GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, smooth ? GL_LINEAR : GL_NEAREST);
  // Clamping keeps linear filtering at the quad's edges from blending in the opposite side.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  return tex;
}

// Takes the rectangle in framebuffer pixels, measured from the top left. The size check also keeps
// nx and ny from dividing by zero before setFramebuffer has been called.
void GlPainter::drawQuad(const Texture& tex, float x, float y, float w, float h, bool gray) {
  if (w <= 0 || h <= 0 || fbWidth_ <= 0 || fbHeight_ <= 0) return;
  // Maps pixels to clip space and flips y, which points up in GL: in an 800 by 600 framebuffer
  // (200, 150) becomes (-0.5, 0.5).
  auto nx = [this](float px) { return px / fbWidth_ * 2 - 1; };
  auto ny = [this](float py) { return 1 - py / fbHeight_ * 2; };
  // Each vertex is x, y, u, v, in strip order: top left, top right, bottom left, bottom right. v
  // is 0 at the top because the first uploaded row is the top one.
  const float quad[] = {nx(x),     ny(y),     0, 0, nx(x + w), ny(y),     1, 0,
                        nx(x),     ny(y + h), 0, 1, nx(x + w), ny(y + h), 1, 1};
  GLuint program = gray ? simpleGray_ : simple_;
  glUseProgram(program);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, tex.id);
  glUniform1i(glGetUniformLocation(program, "tex"), 0);
  glBindBuffer(GL_ARRAY_BUFFER, buffer_);
  glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STREAM_DRAW);
  glEnableVertexAttribArray(0);
  glEnableVertexAttribArray(1);
  // With a buffer bound, the last argument is a byte offset: positions start at 0 and texture
  // coordinates at 8 in a 16-byte stride.
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float), nullptr);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float), reinterpret_cast<void*>(2 * sizeof(float)));
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

void GlPainter::Paint(const CanvasObject& object, Point absolute, const CanvasObject* parent) {
  bool gray = ParentIsGray(parent);
  Extent size = object.Size();
  // Whole pixels let the circle and text textures, sampled with GL_NEAREST, map one texel to one
  // pixel.
  float x = std::round(absolute.X * scale_), y = std::round(absolute.Y * scale_);
  float w = std::round(size.Width * scale_), h = std::round(size.Height * scale_);

  if (auto* rect = dynamic_cast<const Rectangle*>(&object)) {
    Rgba c = rect->FillColor();
    // Returning before cached leaves the entry unmarked, so End frees a texture the object had
    // while it was visible.
    if (c.A == 0) return;
    std::string key = "r" + colorKey(c);
    Texture* tex = cached(object, key);
    if (!tex) {
      // A single texel is stretched over the quad, so resizing a rectangle needs no upload.
      const unsigned char px[4] = {premultiply(c.R, c.A), premultiply(c.G, c.A), premultiply(c.B, c.A), c.A};
      tex = &texture(object, key, 1, 1, px, false);
    }
    drawQuad(*tex, x, y, w, h, gray);
  } else if (auto* circle = dynamic_cast<const Circle*>(&object)) {
    Rgba c = circle->FillColor();
    int pw = static_cast<int>(w), ph = static_cast<int>(h);
    if (c.A == 0 || pw <= 0 || ph <= 0) return;
    // The pixel size belongs in the key because the smooth edge is rasterised for exactly that
    // size.
    std::string key = "c" + colorKey(c) + "/" + std::to_string(pw) + "x" + std::to_string(ph);
    Texture* tex = cached(object, key);
    if (!tex) {
      // An ellipse filling the box, with one pixel of coverage falloff for a smooth edge.
      std::vector<unsigned char> px(static_cast<size_t>(pw) * ph * 4);
      float rx = pw / 2.0f, ry = ph / 2.0f;
      for (int j = 0; j < ph; ++j) {
        for (int i = 0; i < pw; ++i) {
          // Samples at the pixel centre; d is roughly the distance to the edge in pixels, negative
          // inside. In a 10 by 10 circle, pixel (1, 1) has dx = dy = -0.7, d about -0.05 and cover
          // 0.55, so alpha 255 becomes 140.
          float dx = (i + 0.5f - rx) / rx, dy = (j + 0.5f - ry) / ry;
          float d = (std::sqrt(dx * dx + dy * dy) - 1) * std::min(rx, ry);
          float cover = std::clamp(0.5f - d, 0.0f, 1.0f);
          auto a = static_cast<uint8_t>(std::lround(c.A * cover));
          unsigned char* p = &px[(static_cast<size_t>(j) * pw + i) * 4];
          p[0] = premultiply(c.R, a);
          p[1] = premultiply(c.G, a);
          p[2] = premultiply(c.B, a);
          p[3] = a;
        }
      }
      tex = &texture(object, key, pw, ph, px.data(), false);
    }
    drawQuad(*tex, x, y, w, h, gray);
  } else if (auto* text = dynamic_cast<const Text*>(&object)) {
    std::string content = text->Content();
    if (content.empty()) return;
    // Texts keep their program; only their colour turns grey.
    Rgba c = gray ? GrayOf(text->Color()) : text->Color();
    const Theme& theme = currentTheme();
    float units = text->TextSize() > 0 ? text->TextSize() : theme.Size("text");
    TextStyle style = text->Style();
    // The colour is already greyed here, so a change of the parent's grey state rebuilds a text's
    // texture, while the other kinds only switch program.
    std::string key = "t" + colorKey(c) + "/" + std::to_string(units * scale_) + "/" +
                      std::to_string(style.Bold) + std::to_string(style.Italic) + std::to_string(style.Monospace) +
                      "/" + content;
    Texture* tex = cached(object, key);
    if (!tex) {
      TextBitmap bitmap = fontCache().render(content, units * scale_, style, theme);
      if (bitmap.width == 0 || bitmap.height == 0) return;
      std::vector<unsigned char> px(bitmap.coverage.size() * 4);
      for (size_t i = 0; i < bitmap.coverage.size(); ++i) {
        auto a = static_cast<uint8_t>((bitmap.coverage[i] * c.A + 127) / 255);
        px[i * 4 + 0] = premultiply(c.R, a);
        px[i * 4 + 1] = premultiply(c.G, a);
        px[i * 4 + 2] = premultiply(c.B, a);
        px[i * 4 + 3] = a;
      }
      tex = &texture(object, key, bitmap.width, bitmap.height, px.data(), false);
    }
    float tx = x;
    // A text wider than its box spills over both sides when centred and to the left when trailing;
    // one taller than its box starts at the top.
    if (text->Alignment() == TextAlign::Center) tx = x + std::round((w - tex->width) / 2);
    if (text->Alignment() == TextAlign::Trailing) tx = x + w - tex->width;
    float ty = h > tex->height ? y + std::round((h - tex->height) / 2) : y;
    drawQuad(*tex, tx, ty, static_cast<float>(tex->width), static_cast<float>(tex->height), false);
  } else if (auto* picture = dynamic_cast<const Picture*>(&object)) {
    auto image = picture->Decoded();
    if (!image) return;
    std::string key = "p" + picture->Name();
    Texture* tex = cached(object, key);
    if (!tex) {
      std::vector<unsigned char> px(image->pixels.size());
      for (size_t i = 0; i + 3 < px.size(); i += 4) {
        uint8_t a = image->pixels[i + 3];
        px[i] = premultiply(image->pixels[i], a);
        px[i + 1] = premultiply(image->pixels[i + 1], a);
        px[i + 2] = premultiply(image->pixels[i + 2], a);
        px[i + 3] = a;
      }
      // Smooth filtering, since the picture is uploaded at its own size and the quad scales it.
      tex = &texture(object, key, image->width, image->height, px.data(), true);
    }
    Rect place = picture->PlacementIn(size);
    drawQuad(*tex, x + std::round(place.Pos.X * scale_), y + std::round(place.Pos.Y * scale_),
             std::round(place.Size.Width * scale_), std::round(place.Size.Height * scale_), gray);
  }
}

}  // namespace toolkit
