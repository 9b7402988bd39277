#include <windows.h>

#include <cstdlib>

#include "ui/win32/pelmar_app.h"

// The one application object, as the window's frame expects.
pelmar::win32::CPelmarApp theApp;

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  theApp.RunPanel(__argc, __argv);
  return theApp.exitCode();
}
