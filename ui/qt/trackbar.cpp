#include "ui/qt/trackbar.h"

#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionSlider>
#include <utility>

namespace pelmar::qt {

CTrackbar::CTrackbar(QWidget* parent) : QSlider(Qt::Horizontal, parent) {}

bool CTrackbar::PressLandsOnThumb(const QMouseEvent& event) {
  QStyleOptionSlider option;
  initStyleOption(&option);
  return style()->hitTestComplexControl(QStyle::CC_Slider, &option, event.position().toPoint(),
                                        this) == QStyle::SC_SliderHandle;
}

bool CTrackbar::ButtonMovesThumb(Qt::MouseButton button) const {
  const int buttons = style()->styleHint(QStyle::SH_Slider_AbsoluteSetButtons) |
                      style()->styleHint(QStyle::SH_Slider_PageSetButtons);
  return (buttons & button) != 0;
}

void CTrackbar::mousePressEvent(QMouseEvent* event) {
  // A second button pressed during a drag changes nothing about the drag.
  if (event->buttons() != event->button()) {
    QSlider::mousePressEvent(event);
    return;
  }
  // Where the press lands is judged before the slider moves the thumb.
  const bool onThumb = PressLandsOnThumb(*event) && ButtonMovesThumb(event->button());
  const int before = sliderPosition();
  QSlider::mousePressEvent(event);
  // A style that jumps the thumb to the pointer would also move a thumb that
  // is already under it, to the value of the pixel pressed; with more values
  // than pixels that loses the value the arrow keys set. The thumb stays; a
  // drag still follows the pointer.
  if (onThumb && sliderPosition() != before) setSliderPosition(before);
  if (event->type() == QEvent::MouseButtonDblClick) {
    // The platform sends this behind the second press of a double click: the
    // two presses are one gesture, beside the thumb if the first one was.
    if (!previousPressOnThumb_) thumbHeld_ = false;
  } else {
    previousPressOnThumb_ = std::exchange(lastPressOnThumb_, onThumb);
    thumbHeld_ = onThumb;
  }
  // A slider with a single position takes no press at all, yet its thumb is
  // there to be clicked; the release must come here to report it.
  if (thumbHeld_) event->accept();
}

void CTrackbar::mouseReleaseEvent(QMouseEvent* event) {
  QSlider::mouseReleaseEvent(event);
  // The hold ends when the last button is let go, as the slider's drag does.
  if (event->buttons() != Qt::NoButton || !thumbHeld_) return;
  thumbHeld_ = false;
  if (thumbReleased_) thumbReleased_(sliderPosition());
}

}  // namespace pelmar::qt
