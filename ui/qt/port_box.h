#pragma once

#include <QComboBox>
#include <functional>

namespace pelmar::qt {

// The port box. Adapters are plugged in and pulled while the panel runs, so
// the list is made anew each time it drops down; between openings it costs
// nothing, where a polling timer would wake the idle window.
// No Q_OBJECT: it adds no signals, and keeps QComboBox's class name.
class CPortBox : public QComboBox {
 public:
  using QComboBox::QComboBox;

  // Called just before the list drops down.
  void SetListRefresher(std::function<void()> refresh) { refresh_ = std::move(refresh); }
  void showPopup() override;

 private:
  std::function<void()> refresh_;
};

}  // namespace pelmar::qt
