#include "ui/qt/trackbar.h"

#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionSlider>
#include <utility>

namespace pelmar::app {

CTrackbar::CTrackbar(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
  connect(this, &QSlider::sliderMoved, this, [this] { thumbDragged_ = thumbHeld_; });
  connect(this, &QSlider::sliderReleased, this, [this] {
    thumbHeld_ = false;
    if (std::exchange(thumbDragged_, false) && thumbReleased_) thumbReleased_(sliderPosition());
  });
}

void CTrackbar::mousePressEvent(QMouseEvent* event) {
  // A second button pressed during a drag changes nothing about the drag.
  if (event->buttons() != event->button()) {
    QSlider::mousePressEvent(event);
    return;
  }
  QStyleOptionSlider option;
  initStyleOption(&option);
  const bool onThumb =
      style()->hitTestComplexControl(QStyle::CC_Slider, &option, event->position().toPoint(),
                                     this) == QStyle::SC_SliderHandle;
  const int before = sliderPosition();
  QSlider::mousePressEvent(event);
  // A press that moved the thumb was a jump to the pointer, not a grip.
  thumbHeld_ = onThumb && isSliderDown() && sliderPosition() == before;
  thumbDragged_ = false;
}

}  // namespace pelmar::app
