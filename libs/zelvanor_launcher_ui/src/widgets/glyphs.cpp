/*
 * Traces a gear as one closed outline, tooth by tooth in order of angle, and adds a small circle
 * for the hub.
 */
#include <cmath>
#include <numbers>
#include <vector>

#include "zelvanor_launcher_ui/widgets.hpp"

namespace zelvanor_launcher_ui::widgets::detail {

void paint_gear(const Painter& painter, Vec2 center, Color32 color) {
  constexpr float STROKE = 1.5f;
  constexpr int TEETH = 8;
  constexpr float ROOT = 5.0f;  // the rim between teeth
  constexpr float TIP = 6.8f;
  const auto at = [&](float radius, float degrees) {
    const float a = degrees * std::numbers::pi_v<float> / 180;
    return Vec2{center.x + radius * std::cos(a), center.y + radius * std::sin(a)};
  };
  std::vector<Vec2> rim;
  for (int k = 0; k < TEETH; ++k) {
    // Each tooth has 45 degrees. For k = 1 the middle is 45: root at 31, tip from 37 to 53, root
    // at 59, then a straight stroke to the next root at 76.
    const float mid = 360.0f / TEETH * static_cast<float>(k);
    rim.push_back(at(ROOT, mid - 14));
    rim.push_back(at(TIP, mid - 8));
    rim.push_back(at(TIP, mid + 8));
    rim.push_back(at(ROOT, mid + 14));
  }
  // The first point is repeated so that the stroke closes the outline.
  rim.push_back(rim.front());
  painter.polyline(rim, STROKE, color);
  painter.circle_stroke(center, 2.0f, STROKE, color);
}

}  // namespace zelvanor_launcher_ui::widgets::detail
