// GenericIcon: the icon drawn from signed distances, so its edges stay smooth at any size.
#include "mac_adapter/platform/linux/icons/generic_icon.h"

#include <algorithm>
#include <cmath>

namespace adapter::GenericIcon {
namespace {

struct Point {
  float x;
  float y;
};

struct Color {
  float r;
  float g;
  float b;
};

// The square, the glyph and the colours in units of the icon's side.
constexpr float bodyMargin = 0.1f;
constexpr float cornerRadius = 0.18f;
constexpr float shadowOffset = 0.015f;
constexpr float shadowBlur = 0.025f;
constexpr float shadowOpacity = 0.35f;
constexpr float strokeWidth = 0.075f;
constexpr Point apex{0.5f, 0.26f};
constexpr Point leftFoot{0.3f, 0.74f};
constexpr Point rightFoot{0.7f, 0.74f};
constexpr float barHeight = 0.575f;
constexpr Color topColor{118.f, 150.f, 224.f};
constexpr Color bottomColor{58.f, 86.f, 168.f};
constexpr Color glyphColor{255.f, 255.f, 255.f};

/// Signed distance from `p` to a square of half side `half` centred at `centre` whose
/// corners are rounded by `radius`: negative inside.
float roundedSquareDistance(Point p, Point centre, float half, float radius) {
  const float qx = std::fabs(p.x - centre.x) - half + radius;
  const float qy = std::fabs(p.y - centre.y) - half + radius;
  const float ox = std::max(qx, 0.f);
  const float oy = std::max(qy, 0.f);
  const float outside = std::sqrt(ox * ox + oy * oy);
  return outside + std::min(std::max(qx, qy), 0.f) - radius;
}

/// Signed distance from `p` to a stroke of width `width` from `a` to `b` with round caps.
float strokeDistance(Point p, Point a, Point b, float width) {
  const float dx = b.x - a.x;
  const float dy = b.y - a.y;
  const float t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy), 0.f, 1.f);
  const float ex = p.x - a.x - t * dx;
  const float ey = p.y - a.y - t * dy;
  return std::sqrt(ex * ex + ey * ey) - width / 2;
}

/// Coverage of a pixel by a shape `distance` pixels away from its edge (box-filtered).
float coverage(float distance) { return std::clamp(0.5f - distance, 0.f, 1.f); }

float smoothstep(float edge0, float edge1, float x) {
  const float t = std::clamp((x - edge0) / (edge1 - edge0), 0.f, 1.f);
  return t * t * (3 - 2 * t);
}

/// A premultiplied pixel being built up layer by layer.
struct Accumulator {
  float r = 0;
  float g = 0;
  float b = 0;
  float a = 0;

  void over(Color color, float alpha) {
    r = color.r * alpha + r * (1 - alpha);
    g = color.g * alpha + g * (1 - alpha);
    b = color.b * alpha + b * (1 - alpha);
    a = alpha + a * (1 - alpha);
  }
};

std::uint8_t toByte(float value) {
  return static_cast<std::uint8_t>(std::clamp(value + 0.5f, 0.f, 255.f));
}

}  // namespace

RgbaImage render(int pixels) {
  const int side = std::clamp(pixels, 1, PngCodec::maxSide);
  const float scale = static_cast<float>(side);
  RgbaImage image{side, side, std::vector<std::uint8_t>(static_cast<std::size_t>(side) * side * 4)};

  const Point centre{scale / 2, scale / 2};
  const float half = scale * (0.5f - bodyMargin);
  const float radius = scale * cornerRadius;
  const Point shadowCentre{centre.x, centre.y + scale * shadowOffset};
  // The blur never goes below a pixel, so small icons keep a faint edge instead of a hard one.
  const float blur = std::max(scale * shadowBlur, 1.f);
  const float stroke = std::max(scale * strokeWidth, 1.f);
  const Point a{apex.x * scale, apex.y * scale};
  const Point left{leftFoot.x * scale, leftFoot.y * scale};
  const Point right{rightFoot.x * scale, rightFoot.y * scale};
  // The bar runs between the two legs at barHeight.
  const float barT = (barHeight - apex.y) / (leftFoot.y - apex.y);
  const Point barLeft{a.x + (left.x - a.x) * barT, barHeight * scale};
  const Point barRight{a.x + (right.x - a.x) * barT, barHeight * scale};
  const float top = centre.y - half;
  // Where the glyph may cover part of a pixel.
  const float glyphLeft = left.x - stroke;
  const float glyphRight = right.x + stroke;
  const float glyphTop = a.y - stroke;
  const float glyphBottom = left.y + stroke;

  for (int y = 0; y < side; ++y) {
    const float py = static_cast<float>(y) + 0.5f;
    const float mix = std::clamp((py - top) / (2 * half), 0.f, 1.f);
    const Color fill{topColor.r + (bottomColor.r - topColor.r) * mix,
                     topColor.g + (bottomColor.g - topColor.g) * mix,
                     topColor.b + (bottomColor.b - topColor.b) * mix};
    for (int x = 0; x < side; ++x) {
      const Point p{static_cast<float>(x) + 0.5f, py};
      Accumulator pixel;
      const float body = coverage(roundedSquareDistance(p, centre, half, radius));
      // Where the square covers the pixel, the shadow beneath it cannot show.
      if (body < 1) {
        const float shadowDistance = roundedSquareDistance(p, shadowCentre, half, radius);
        pixel.over({0, 0, 0}, shadowOpacity * (1 - smoothstep(-blur, blur, shadowDistance)));
      }
      if (body > 0) {
        pixel.over(fill, body);
        if (p.x > glyphLeft && p.x < glyphRight && p.y > glyphTop && p.y < glyphBottom) {
          const float glyphDistance =
              std::min({strokeDistance(p, a, left, stroke), strokeDistance(p, a, right, stroke),
                        strokeDistance(p, barLeft, barRight, stroke)});
          // Clipped to the square, like everything drawn on it.
          pixel.over(glyphColor, std::min(coverage(glyphDistance), body));
        }
      }
      // Pixels that round to transparent stay all zero.
      const std::uint8_t alpha = toByte(pixel.a * 255);
      if (alpha == 0) continue;
      std::uint8_t* out = &image.pixels[(static_cast<std::size_t>(y) * side + x) * 4];
      out[0] = toByte(pixel.r / pixel.a);
      out[1] = toByte(pixel.g / pixel.a);
      out[2] = toByte(pixel.b / pixel.a);
      out[3] = alpha;
    }
  }
  return image;
}

}  // namespace adapter::GenericIcon
