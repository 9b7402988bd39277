/*
 * Turns a dialog template into Qt widgets. PrepareDialogFrame comes first, since it sets the
 * dialog's font and returns the units that CreateControl needs to place a control. CreateControl
 * has MakeWidget pick the widget class for the control's kind, then names, sizes and shows the
 * result, so what is special to a kind is split between two switches. The parent owns each widget,
 * and the caller gets a plain pointer.
 */
#include "ui/qt/control_factory.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QSlider>

#include "ui/qt/port_box.h"
#include "ui/qt/trackbar.h"

namespace pelmar::qt {
namespace {

// The class made for a kind is relied on elsewhere: CreateControl casts pictures to QLabel, and
// the About box casts its button to QPushButton. Changing a class here means changing those casts.
QWidget* MakeWidget(const layout::ControlTemplate& c, QWidget* parent) {
  const QString caption = QString::fromUtf8(c.caption);
  switch (c.kind) {
    case layout::ControlKind::PushButton:
    case layout::ControlKind::DefaultPushButton: {
      auto* button = new QPushButton(caption, parent);
      button->setDefault(c.kind == layout::ControlKind::DefaultPushButton);
      return button;
    }
    case layout::ControlKind::StaticText:
    case layout::ControlKind::PlainText:
    case layout::ControlKind::CentredText: {
      auto* label = new QLabel(caption, parent);
      // Stops QLabel from guessing at rich text, so markup in a caption shows as typed.
      label->setTextFormat(Qt::PlainText);
      label->setAlignment(
          (c.kind == layout::ControlKind::CentredText ? Qt::AlignHCenter : Qt::AlignLeft) |
          Qt::AlignTop);
      return label;
    }
    case layout::ControlKind::PortCombo:
    case layout::ControlKind::SpeedCombo:
    case layout::ControlKind::AddressCombo: {
      QComboBox* combo =
          c.kind == layout::ControlKind::PortCombo ? new CPortBox(parent) : new QComboBox(parent);
      combo->setEditable(c.kind != layout::ControlKind::AddressCombo);
      combo->setInsertPolicy(QComboBox::NoInsert);  // typed text is not added to the list
      // The text typed is the text read: completing "3" to a listed "33"
      // would open another port without a word.
      if (combo->isEditable()) combo->setCompleter(nullptr);
      return combo;
    }
    case layout::ControlKind::EditBox:
    case layout::ControlKind::ReadOnlyEditBox: {
      // The caption is not used here; the box starts empty.
      auto* edit = new QLineEdit(parent);
      edit->setReadOnly(c.kind == layout::ControlKind::ReadOnlyEditBox);
      return edit;
    }
    case layout::ControlKind::Bitmap:
    case layout::ControlKind::Icon: {
      auto* picture = new QLabel(parent);
      // A picture's caption is the file or resource name of its image. One that cannot be loaded
      // gives a null pixmap, and the label then ends up with no size.
      QPixmap pixmap(caption);
      if (c.kind == layout::ControlKind::Icon) {
        // Fits the image within 32 x 32 without distortion: 64 x 48 becomes 32 x 24.
        pixmap = pixmap.scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation);
      }
      picture->setPixmap(pixmap);
      return picture;
    }
    case layout::ControlKind::GroupBox:
      return new QGroupBox(caption, parent);
    case layout::ControlKind::CheckBox:
      return new QCheckBox(caption, parent);
    case layout::ControlKind::Trackbar: {
      auto* slider = new CTrackbar(parent);
      slider->setTickPosition(QSlider::NoTicks);
      // With an empty range the slider cannot move until a caller sets a real one.
      slider->setRange(0, 0);
      return slider;
    }
  }
  return new QWidget(parent);
}

}  // namespace

DialogUnits PrepareDialogFrame(QDialog& dialog, const layout::DialogTemplate& t) {
  dialog.setWindowTitle(QString::fromUtf8(t.caption));
  dialog.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                        Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  dialog.setFont(DialogFont());
  // Measured from the font just set; taken any earlier, the units would be those of the previous
  // font.
  const DialogUnits units(dialog.font());
  dialog.setFixedSize(units.ToPixelsX(t.width), units.ToPixelsY(t.height));
  return units;
}

QString ControlName(int id) {
  return QStringLiteral("ctl%1").arg(id);
}

QWidget* CreateControl(const layout::ControlTemplate& c, int index, QWidget* parent,
                       const DialogUnits& units) {
  QWidget* widget = MakeWidget(c, parent);
  widget->setObjectName(c.id ? ControlName(c.id) : QStringLiteral("static%1").arg(index));
  // Set before the combo box's sizeHint is read below, because that height depends on the font.
  widget->setFont(parent->font());
  QRect rect = units.ToPixels(c.x, c.y, c.width, c.height);
  switch (c.kind) {
    case layout::ControlKind::PortCombo:
    case layout::ControlKind::SpeedCombo:
    case layout::ControlKind::AddressCombo:
      // The template's height is the dropped list's; the closed box is as
      // tall as its font needs.
      rect.setHeight(widget->sizeHint().height());
      break;
    case layout::ControlKind::Bitmap:
    case layout::ControlKind::Icon:
      // A picture control takes the size of its picture.
      rect.setSize(static_cast<QLabel*>(widget)->pixmap().size());
      break;
    default:
      break;
  }
  widget->setGeometry(rect);
  const bool takesFocus =
      c.kind != layout::ControlKind::StaticText && c.kind != layout::ControlKind::PlainText &&
      c.kind != layout::ControlKind::CentredText && c.kind != layout::ControlKind::Bitmap &&
      c.kind != layout::ControlKind::Icon && c.kind != layout::ControlKind::GroupBox;
  widget->setFocusPolicy(takesFocus ? Qt::StrongFocus : Qt::NoFocus);
  // Later siblings stack above earlier ones, so a group box created after its controls would
  // otherwise cover them.
  if (c.kind == layout::ControlKind::GroupBox)
    widget->lower();  // a frame behind the controls it holds
  // A control hidden here stays hidden when the dialog is shown, until something shows it
  // explicitly.
  widget->setVisible(c.visible);
  return widget;
}

}  // namespace pelmar::qt
