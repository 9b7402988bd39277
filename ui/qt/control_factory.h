#pragma once

#include <QDialog>
#include <QWidget>

#include "ui/layout/dialog_template.h"
#include "ui/qt/dialog_units.h"

namespace pelmar::qt {

// Gives a dialog its template's caption, fixed size, font and frame (title
// bar with a close box, no minimise or maximise box); returns its units.
DialogUnits PrepareDialogFrame(QDialog& dialog, const layout::DialogTemplate& dialogTemplate);

// The object name that tests and automation find a control by: "ctl1014".
QString ControlName(int id);

// Creates one control of a template on `parent`, placed and sized from its
// dialog units. Controls without an id get the name "static<index>".
QWidget* CreateControl(const layout::ControlTemplate& control, int index, QWidget* parent,
                       const DialogUnits& units);

}  // namespace pelmar::qt
