// The look of the toolkit: colours, fonts, icons and sizes, asked by name.
#pragma once

#include <compare>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "toolkit/geometry.h"

namespace toolkit {

enum class ThemeVariant { Light, Dark };

// A text style is the whole five-value key of a theme's font table.
struct TextStyle {
  bool Bold = false;
  bool Italic = false;
  bool Monospace = false;
  bool Symbol = false;
  int TabWidth = 0;
  auto operator<=>(const TextStyle&) const = default;
};

// Named bytes: a font file or an icon.
struct Resource {
  std::string name;
  std::vector<uint8_t> content;
};

using ResourcePtr = std::shared_ptr<const Resource>;

class Theme {
 public:
  virtual ~Theme() = default;
  virtual OptionalColor Color(const std::string& name, ThemeVariant variant) const = 0;
  virtual ResourcePtr Font(const TextStyle& style) const = 0;
  virtual ResourcePtr Icon(const std::string& name) const = 0;
  virtual float Size(const std::string& name) const = 0;
};

// A theme that is nothing but its three tables (the usual way to make one).
class TableTheme : public Theme {
 public:
  std::map<std::string, Rgba> colors;
  std::map<TextStyle, ResourcePtr> fonts;
  std::map<std::string, float> sizes;

  OptionalColor Color(const std::string& name, ThemeVariant variant) const override;
  ResourcePtr Font(const TextStyle& style) const override;
  ResourcePtr Icon(const std::string& name) const override;
  float Size(const std::string& name) const override;
};

// The toolkit's own look, used until an application sets another theme.
std::shared_ptr<const Theme> DefaultTheme();

// The fonts built into the toolkit.
ResourcePtr NotoSansRegular();
ResourcePtr NotoSansBoldItalic();
ResourcePtr DejaVuSansMono();
ResourcePtr PoppinsLight();
ResourcePtr PoppinsMedium();

// Reads a font file from disk as a resource; nullptr when it cannot be read.
ResourcePtr LoadResourceFromPath(const std::string& path);

}  // namespace toolkit
