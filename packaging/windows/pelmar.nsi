; The Windows installer: Pelmar into Program Files, Start menu entries, an
; uninstaller (uninstall.nsi, built beforehand into the folder of files)
; registered with Windows. Silent with /S. Built by scripts/package-windows.sh,
; which passes the version and the folder that holds the files to install:
;   makensis -DVERSION=1.4 -DSTAGE=<folder> -DOUTFILE=<installer.exe> pelmar.nsi
; A 64-bit installer for the 64-bit programs: it runs where they run.
Target amd64-unicode
!include "MUI2.nsh"
!include "FileFunc.nsh"

Name "Pelmar ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Pelmar"
InstallDirRegKey HKLM "Software\Pelmar" "InstallDir"
RequestExecutionLevel admin
SetCompressor /SOLID lzma
BrandingText "Pelmar ${VERSION}"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Pelmar"

!define MUI_ICON "${STAGE}\pelmar.ico"
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_LICENSE "${STAGE}\LICENSE.txt"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\pelmar.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Run Pelmar"
!insertmacro MUI_PAGE_FINISH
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
  File "${STAGE}\uninstall.exe"

  CreateDirectory "$SMPROGRAMS\Pelmar"
  CreateShortcut "$SMPROGRAMS\Pelmar\Pelmar.lnk" "$INSTDIR\pelmar.exe" "" "$INSTDIR\pelmar.exe" 0
  CreateShortcut "$SMPROGRAMS\Pelmar\Pelmar on a Virtual Camera.lnk" "$INSTDIR\pelmar.exe" "--demo" "$INSTDIR\pelmar.exe" 0
  ; A console in the user's own folder, where what pelmar-cli writes may go
  ; (a standard user cannot write in Program Files, and files left there
  ; would keep the folder at uninstalling), with pelmar-cli on its PATH and
  ; PELMAR_DIR naming the program's folder, which holds the example file.
  ; cmd expands %PATH% and %USERPROFILE% as it reads the line, for the user
  ; who opens it.
  CreateShortcut "$SMPROGRAMS\Pelmar\Pelmar Command Prompt.lnk" "$SYSDIR\cmd.exe" \
    `/k set "PELMAR_DIR=$INSTDIR" & set "PATH=$INSTDIR;%PATH%" & cd /d "%USERPROFILE%" & pelmar-cli --help` \
    "$SYSDIR\cmd.exe" 0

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
  ; Shown in KiB by Add or Remove Programs.
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" "$0"
SectionEnd
