; The uninstaller that pelmar.nsi installs as uninstall.exe, built first by
; scripts/package-windows.sh:
;   makensis -DVERSION=1.4 -DICON=<pelmar.ico> -DOUTFILE=<uninstall.exe> uninstall.nsi
; It is a program of its own rather than one written by WriteUninstaller: that
; one copies itself to the temp folder, starts the copy and ends at once, so a
; script that runs "uninstall.exe /S" would go on while the files are still
; there. This one does the work itself and ends when every file is gone.
Target amd64-unicode
!include "MUI2.nsh"
!include "FileFunc.nsh"

Name "Pelmar"
Caption "Uninstall Pelmar"
OutFile "${OUTFILE}"
RequestExecutionLevel admin
SetCompressor /SOLID lzma
BrandingText "Pelmar ${VERSION}"
InstallButtonText "Uninstall"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Pelmar"

!define MUI_ICON "${ICON}"
!define MUI_WELCOMEPAGE_TITLE "Uninstall Pelmar ${VERSION}"
!define MUI_WELCOMEPAGE_TEXT "Pelmar will be removed from the folder$\r$\n$\r$\n$INSTDIR$\r$\n$\r$\nwith its Start menu entries.$\r$\n$\r$\nClose Pelmar if it is running, then click Uninstall."
!insertmacro MUI_PAGE_WELCOME
!define MUI_PAGE_HEADER_TEXT "Uninstalling"
!define MUI_PAGE_HEADER_SUBTEXT "Please wait while Pelmar is removed."
!define MUI_INSTFILESPAGE_FINISHHEADER_TEXT "Uninstall Complete"
!define MUI_INSTFILESPAGE_FINISHHEADER_SUBTEXT "Pelmar has been removed from this computer."
!define MUI_INSTFILESPAGE_ABORTHEADER_TEXT "Uninstall Stopped"
!define MUI_INSTFILESPAGE_ABORTHEADER_SUBTEXT "Pelmar was not removed completely."
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Function .onInit
  ; Started by the uninstaller itself to remove it once it has ended (below).
  ${GetParameters} $0
  ${GetOptions} $0 "/AFTER=" $1
  ${IfNot} ${Errors}
    Call RemoveAfter
    Quit
  ${EndIf}
  ; The folder it was installed into is the one it runs from.
  StrCpy $INSTDIR $EXEDIR
FunctionEnd

; Waits for the process $1 names (at most a minute), then removes the
; uninstaller it ran from and the folder; this copy goes at the next restart.
Function RemoveAfter
  System::Call 'kernel32::OpenProcess(i 0x00100000, i 0, i $1) p .r2'
  ${If} $2 P<> 0
    System::Call 'kernel32::WaitForSingleObject(p r2, i 60000)'
    System::Call 'kernel32::CloseHandle(p r2)'
  ${EndIf}
  Delete /REBOOTOK "$INSTDIR\uninstall.exe"
  RMDir /REBOOTOK "$INSTDIR"
  Delete /REBOOTOK "$EXEPATH"
FunctionEnd

Section "Uninstall Pelmar"
  SetShellVarContext all
  Delete "$SMPROGRAMS\Pelmar\Pelmar.lnk"
  Delete "$SMPROGRAMS\Pelmar\Pelmar on a Virtual Camera.lnk"
  Delete "$SMPROGRAMS\Pelmar\Pelmar Command Prompt.lnk"
  RMDir "$SMPROGRAMS\Pelmar"
  Delete "$INSTDIR\pelmar.exe"
  Delete "$INSTDIR\pelmar-cli.exe"
  Delete "$INSTDIR\ptz-camera.csv"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\pelmar.ico"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  DeleteRegKey HKLM "Software\Pelmar"

  ; The uninstaller itself is running, so it cannot be deleted; Windows lets
  ; it be moved, though, to the temp folder (on the same drive, as it nearly
  ; always is), where it goes at the next restart, and the folder goes now.
  GetTempFileName $0
  Delete "$0"
  ClearErrors
  Rename "$INSTDIR\uninstall.exe" "$0"
  ${IfNot} ${Errors}
    Delete /REBOOTOK "$0"
    RMDir "$INSTDIR"
  ${Else}
    ; Where it cannot be moved (another drive; Wine), a copy from the temp
    ; folder removes it and the folder as soon as this process has ended.
    StrCpy $0 "$0.exe"
    CopyFiles /SILENT "$EXEPATH" "$0"
    System::Call 'kernel32::GetCurrentProcessId() i .r1'
    Exec '"$0" /S /AFTER=$1 /D=$INSTDIR'
  ${EndIf}
SectionEnd
