#pragma once

#include <QSlider>
#include <functional>

namespace pelmar::qt {

// A trackbar that reports the release of its thumb: a press that lands on the
// thumb, wherever on it, takes hold of it without moving it, and its release
// reports the position then, moved or not (an operator sets a value with the arrow keys,
// which report nothing, then clicks the thumb to send it). A press beside the
// thumb takes no hold, even where the style makes the thumb jump to the
// pointer (SH_Slider_AbsoluteSetButtons) and then lets it be dragged; nor does
// the second press of a double click whose first press was beside the thumb,
// although it lands on the thumb that jumped.
class CTrackbar : public QSlider {
 public:
  explicit CTrackbar(QWidget* parent);

  // Called with the thumb's position when the press that took hold of it ends.
  void SetThumbReleased(std::function<void(int)> handler) { thumbReleased_ = std::move(handler); }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  bool PressLandsOnThumb(const QMouseEvent& event);
  bool ButtonMovesThumb(Qt::MouseButton button) const;

  bool thumbHeld_ = false;
  bool lastPressOnThumb_ = false;
  bool previousPressOnThumb_ = false;  // the press before the latest one
  std::function<void(int)> thumbReleased_;
};

}  // namespace pelmar::qt
