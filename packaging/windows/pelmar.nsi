; The Windows installer: Pelmar into Program Files, Start menu entries, an
; uninstaller registered with Windows. Silent with /S. Built by
; scripts/package-windows.sh, which passes the version and the folder that
; holds the files to install:
;   makensis -DVERSION=1.4 -DSTAGE=<folder> -DOUTFILE=<installer.exe> pelmar.nsi
; A 64-bit installer for the 64-bit programs: it runs where they run.
Target amd64-unicode
!include "MUI2.nsh"

Name "Pelmar ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Pelmar"
InstallDirRegKey HKLM "Software\Pelmar" "InstallDir"
RequestExecutionLevel admin
SetCompressor /SOLID lzma
BrandingText "Pelmar ${VERSION}"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Pelmar"

!define MUI_ICON "${STAGE}\pelmar.ico"
!define MUI_UNICON "${STAGE}\pelmar.ico"
!insertmacro MUI_PAGE_LICENSE "${STAGE}\LICENSE.txt"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Section "Pelmar"
  ; Installed for every user of the machine, so its menu entries are theirs too.
  SetShellVarContext all
  SetOutPath "$INSTDIR"
  File "${STAGE}\pelmar.exe"
  File "${STAGE}\pelmar-cli.exe"
  File "${STAGE}\ptz-camera.csv"
  File "${STAGE}\README.txt"
  File "${STAGE}\LICENSE.txt"
  File "${STAGE}\pelmar.ico"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateDirectory "$SMPROGRAMS\Pelmar"
  CreateShortcut "$SMPROGRAMS\Pelmar\Pelmar.lnk" "$INSTDIR\pelmar.exe" "" "$INSTDIR\pelmar.exe" 0
  CreateShortcut "$SMPROGRAMS\Pelmar\Pelmar on a Virtual Camera.lnk" "$INSTDIR\pelmar.exe" "--demo" "$INSTDIR\pelmar.exe" 0

  WriteRegStr HKLM "Software\Pelmar" "InstallDir" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Pelmar"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Pelmar"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\pelmar.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetShellVarContext all
  Delete "$SMPROGRAMS\Pelmar\Pelmar.lnk"
  Delete "$SMPROGRAMS\Pelmar\Pelmar on a Virtual Camera.lnk"
  RMDir "$SMPROGRAMS\Pelmar"
  Delete "$INSTDIR\pelmar.exe"
  Delete "$INSTDIR\pelmar-cli.exe"
  Delete "$INSTDIR\ptz-camera.csv"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\pelmar.ico"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  DeleteRegKey HKLM "Software\Pelmar"
SectionEnd
