#pragma once

#include <QSlider>
#include <functional>

namespace pelmar::app {

// A trackbar whose thumb release counts only at the end of a drag: the
// operator took hold of the thumb where it stood and moved it. Depending on
// the style, a click beside the thumb makes the thumb jump to the pointer
// (SH_Slider_AbsoluteSetButtons) and then reports a release like the end of a
// drag, and a second click lands on the thumb that jumped; neither may store
// a position or send a command.
class CTrackbar : public QSlider {
 public:
  explicit CTrackbar(QWidget* parent);

  // Called with the thumb's position when a drag of the thumb ends.
  void SetThumbReleased(std::function<void(int)> handler) { thumbReleased_ = std::move(handler); }

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  bool thumbHeld_ = false;
  bool thumbDragged_ = false;
  std::function<void(int)> thumbReleased_;
};

}  // namespace pelmar::app
