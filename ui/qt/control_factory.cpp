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

namespace pelmar::app {
namespace {

QWidget* MakeWidget(const ControlTemplate& c, QWidget* parent) {
  const QString caption = QString::fromUtf8(c.caption);
  switch (c.kind) {
    case ControlKind::PushButton:
    case ControlKind::DefaultPushButton: {
      auto* button = new QPushButton(caption, parent);
      button->setDefault(c.kind == ControlKind::DefaultPushButton);
      return button;
    }
    case ControlKind::StaticText:
    case ControlKind::CentredText: {
      auto* label = new QLabel(caption, parent);
      label->setTextFormat(Qt::PlainText);
      label->setAlignment((c.kind == ControlKind::CentredText ? Qt::AlignHCenter : Qt::AlignLeft) |
                          Qt::AlignTop);
      return label;
    }
    case ControlKind::PortCombo:
    case ControlKind::SpeedCombo:
    case ControlKind::AddressCombo: {
      QComboBox* combo =
          c.kind == ControlKind::PortCombo ? new CPortBox(parent) : new QComboBox(parent);
      combo->setEditable(c.kind != ControlKind::AddressCombo);
      combo->setInsertPolicy(QComboBox::NoInsert);  // typed text is not added to the list
      // The text typed is the text read: completing "3" to a listed "33"
      // would open another port without a word.
      if (combo->isEditable()) combo->setCompleter(nullptr);
      return combo;
    }
    case ControlKind::EditBox:
    case ControlKind::ReadOnlyEditBox: {
      auto* edit = new QLineEdit(parent);
      edit->setReadOnly(c.kind == ControlKind::ReadOnlyEditBox);
      return edit;
    }
    case ControlKind::Bitmap:
    case ControlKind::Icon: {
      auto* picture = new QLabel(parent);
      QPixmap pixmap(caption);
      if (c.kind == ControlKind::Icon) {
        pixmap = pixmap.scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation);
      }
      picture->setPixmap(pixmap);
      return picture;
    }
    case ControlKind::GroupBox:
      return new QGroupBox(caption, parent);
    case ControlKind::CheckBox:
      return new QCheckBox(caption, parent);
    case ControlKind::Trackbar: {
      auto* slider = new CTrackbar(parent);
      slider->setTickPosition(QSlider::NoTicks);
      slider->setRange(0, 0);
      return slider;
    }
  }
  return new QWidget(parent);
}

}  // namespace

DialogUnits PrepareDialogFrame(QDialog& dialog, const DialogTemplate& t) {
  dialog.setWindowTitle(QString::fromUtf8(t.caption));
  dialog.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                        Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  dialog.setFont(DialogFont());
  const DialogUnits units(dialog.font());
  dialog.setFixedSize(units.ToPixelsX(t.width), units.ToPixelsY(t.height));
  return units;
}

QString ControlName(int id) {
  return QStringLiteral("ctl%1").arg(id);
}

QWidget* CreateControl(const ControlTemplate& c, int index, QWidget* parent,
                       const DialogUnits& units) {
  QWidget* widget = MakeWidget(c, parent);
  widget->setObjectName(c.id ? ControlName(c.id) : QStringLiteral("static%1").arg(index));
  widget->setFont(parent->font());
  QRect rect = units.ToPixels(c.x, c.y, c.width, c.height);
  switch (c.kind) {
    case ControlKind::PortCombo:
    case ControlKind::SpeedCombo:
    case ControlKind::AddressCombo:
      // The template's height is the dropped list's; the closed box is as
      // tall as its font needs.
      rect.setHeight(widget->sizeHint().height());
      break;
    case ControlKind::Bitmap:
    case ControlKind::Icon:
      // A picture control takes the size of its picture.
      rect.setSize(static_cast<QLabel*>(widget)->pixmap().size());
      break;
    default:
      break;
  }
  widget->setGeometry(rect);
  const bool takesFocus = c.kind != ControlKind::StaticText && c.kind != ControlKind::CentredText &&
                          c.kind != ControlKind::Bitmap && c.kind != ControlKind::Icon &&
                          c.kind != ControlKind::GroupBox;
  widget->setFocusPolicy(takesFocus ? Qt::StrongFocus : Qt::NoFocus);
  if (c.kind == ControlKind::GroupBox) widget->lower();  // a frame behind the controls it holds
  widget->setVisible(c.visible);
  return widget;
}

}  // namespace pelmar::app
