/*
 * Builds the About box from its layout template: each control becomes a child owned by the dialog,
 * and the button with id 1 closes it.
 */
#include "ui/qt/about_dlg.h"

#include <QPushButton>

#include "ui/qt/control_factory.h"
#include "ui/qt/dialog_units.h"

namespace pelmar::qt {

CAboutDlg::CAboutDlg(QWidget* owner) : QDialog(owner) {
  const layout::DialogTemplate& t = layout::AboutDialogTemplate();
  setObjectName(QStringLiteral("aboutDialog"));
  // Must precede the loop: CreateControl copies the dialog's font, which is set here.
  const DialogUnits units = PrepareDialogFrame(*this, t);
  int index = 0;
  for (const layout::ControlTemplate& control : t.controls) {
    QWidget* widget = CreateControl(control, index++, this, units);
    if (control.id == 1) {
      connect(static_cast<QPushButton*>(widget), &QPushButton::clicked, this, &QDialog::accept);
      widget->setFocus();
    }
  }
}

}  // namespace pelmar::qt
