#include "ui/qt/pelmar_app.h"

int main(int argc, char** argv) {
  pelmar::app::CPelmarApp application;
  application.RunPanel(argc, argv);
  return application.exitCode();
}
