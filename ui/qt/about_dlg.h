#pragma once

#include <QDialog>

namespace pelmar::qt {

// The About box: icon, name and version, and an OK button.
class CAboutDlg : public QDialog {
 public:
  explicit CAboutDlg(QWidget* owner);
};

}  // namespace pelmar::qt
