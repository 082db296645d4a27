; The player's installer of the launcher (built by build_installer.sh with makensis).
;
; Per user, without administrator rights: the launcher writes beside its own folder (the
; install-folder cache file and a downloaded installer of a newer launcher go into its parent
; folder), so the default folder is $LOCALAPPDATA\Programs\<publisher>\<product>, whose parent
; the user owns. The launcher logs into log\ under its working folder and never makes that
; folder: the installer makes it, and the shortcut starts the launcher in its own folder.
;
; Run over an installed copy (what the launcher's self-update does) it replaces the files in
; place: the old uninstaller removes the old file list first, then the new files are written.
; Game installs, the cache file and the log are not the installer's and stay.
;
; Defines from build_installer.sh: PRODUCT_NSH (PRODUCT, PUBLISHER, DESCRIPTION), VERSION,
; VERSION4 (four numbers), PAYLOAD (the files), LISTS (install_files.nsh, uninstall_files.nsh
; written from PAYLOAD), ICON, WELCOME_BITMAP, OUTFILE; COMPRESSOR (optional, default solid LZMA);
; SIGN (optional): sign.sh, which signs the uninstaller before it is packed.
Unicode true
Target amd64-unicode            ; Launcher.exe is 64-bit; a 64-bit stub also runs on a wine64-only Wine
!ifdef COMPRESSOR
  SetCompressor ${COMPRESSOR}
!else
  SetCompressor /SOLID lzma
!endif
RequestExecutionLevel user
ManifestDPIAware true

!include "${PRODUCT_NSH}"
!ifdef SIGN
  ; The uninstaller is written at install time from data packed here: it is signed now, once
  ; makensis has made it, and packed signed. A failed signing fails the build.
  !uninstfinalize 'bash "${SIGN}" "%1" "${PRODUCT} Uninstall"' = 0
!endif
!define EXE "Launcher.exe"
!define UNINST "uninstall.exe"
!define UNINST_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PUBLISHER} ${PRODUCT}"
!define DEFAULT_DIR "$LOCALAPPDATA\Programs\${PUBLISHER}\${PRODUCT}"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "${DEFAULT_DIR}"
InstallDirRegKey HKCU "${UNINST_KEY}" "InstallLocation"   ; a new version defaults to the old folder
BrandingText "${PRODUCT} ${VERSION}"
Caption "${PRODUCT} Setup"
UninstallCaption "${PRODUCT} Uninstall"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION4}"
VIFileVersion    "${VERSION4}"
VIAddVersionKey /LANG=1033 "ProductName"     "${PRODUCT}"
VIAddVersionKey /LANG=1033 "CompanyName"     "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "LegalCopyright"  "(c) ${PUBLISHER}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey /LANG=1033 "FileVersion"     "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion"  "${VERSION}"

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"

Var Upgrading      ; 1 when $INSTDIR already holds an installed copy
Var OldVersion
Var WelcomeText
Var FinishTitle
Var FinishText

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_WELCOMEFINISHPAGE_BITMAP "${WELCOME_BITMAP}"
!define MUI_ABORTWARNING

!define MUI_WELCOMEPAGE_TEXT "$WelcomeText"
!insertmacro MUI_PAGE_WELCOME
; An update keeps its folder: the page is left out.
!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipWhenUpgrading
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_TITLE "$FinishTitle"
!define MUI_FINISHPAGE_TEXT "$FinishText"
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "&Start ${PRODUCT}"
!define MUI_FINISHPAGE_RUN_FUNCTION StartLauncher
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

Function .onInit
  SetShellVarContext current
  ; $INSTDIR holds /D=, else the registered folder, else the default.
  StrCpy $Upgrading 0
  ${If} ${FileExists} "$INSTDIR\${UNINST}"
    StrCpy $Upgrading 1
  ${EndIf}
  ReadRegStr $OldVersion HKCU "${UNINST_KEY}" "DisplayVersion"
  ${If} $Upgrading == 1
    StrCpy $WelcomeText "Setup will update ${PRODUCT} $OldVersion to ${VERSION} in$\r$\n$INSTDIR.$\r$\n$\r$\nYour games and settings are kept.$\r$\n$\r$\nClick Next to continue."
    StrCpy $FinishTitle "${PRODUCT} is up to date"
    StrCpy $FinishText "${PRODUCT} has been updated to ${VERSION}. Your games and settings were kept.$\r$\n$\r$\nClick Finish to close Setup."
  ${Else}
    StrCpy $WelcomeText "Setup will install ${PRODUCT} ${VERSION} for you; no administrator rights are needed.$\r$\n$\r$\nClick Next to continue."
    StrCpy $FinishTitle "Completing ${PRODUCT} Setup"
    StrCpy $FinishText "${PRODUCT} ${VERSION} has been installed.$\r$\n$\r$\nClick Finish to close Setup."
  ${EndIf}
FunctionEnd

Function SkipWhenUpgrading
  ${If} $Upgrading == 1
    Abort
  ${EndIf}
FunctionEnd

; Started in its own folder, as the shortcut starts it: its log goes to log\ there.
Function StartLauncher
  SetOutPath "$INSTDIR"
  Exec '"$INSTDIR\${EXE}"'
FunctionEnd

; The self-update starts this installer and then ends: its Launcher.exe can still be running for
; a moment, and Windows does not let a running program's file be replaced.
Function WaitForLauncherToEnd
  StrCpy $1 0
  ${DoWhile} ${FileExists} "$INSTDIR\${EXE}"
    ClearErrors
    FileOpen $0 "$INSTDIR\${EXE}" a
    ${IfNot} ${Errors}
      FileClose $0
      ${Break}
    ${EndIf}
    IntOp $1 $1 + 1
    ${If} $1 >= 40
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "${PRODUCT} is still running. Close it, then click Retry." \
        /SD IDCANCEL IDRETRY retry
      DetailPrint "${PRODUCT} is still running: nothing was changed."
      SetErrorLevel 3
      Abort
      retry:
      StrCpy $1 0
    ${EndIf}
    Sleep 500
  ${Loop}
FunctionEnd

Section "Install"
  Call WaitForLauncherToEnd
  ; In place: the installed copy's uninstaller removes its own files first, so that a file the new
  ; version no longer has does not linger. _?= runs it from where it is, so ExecWait really waits.
  ${If} ${FileExists} "$INSTDIR\${UNINST}"
    DetailPrint "Removing the files of ${PRODUCT} $OldVersion"
    ExecWait '"$INSTDIR\${UNINST}" /S /UPGRADE _?=$INSTDIR'
  ${EndIf}

  SetOutPath "$INSTDIR"
  !include "${LISTS}\install_files.nsh"
  CreateDirectory "$INSTDIR\log"
  WriteUninstaller "$INSTDIR\${UNINST}"

  ; The shortcut's working folder is the output folder: the install folder.
  SetOutPath "$INSTDIR"
  CreateShortCut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\${EXE}" "" "$INSTDIR\${EXE}" 0 SW_SHOWNORMAL "" "${DESCRIPTION}"
  ; Checks every installed game file's content and fetches back what is wrong, then starts the game.
  CreateShortCut "$SMPROGRAMS\Repair ${PRODUCT}.lnk" "$INSTDIR\${EXE}" "--repair" "$INSTDIR\${EXE}" 0 SW_SHOWNORMAL "" "Repair ${PRODUCT}"

  WriteRegStr   HKCU "${UNINST_KEY}" "DisplayName"          "${PRODUCT}"
  WriteRegStr   HKCU "${UNINST_KEY}" "DisplayVersion"       "${VERSION}"
  WriteRegStr   HKCU "${UNINST_KEY}" "Publisher"            "${PUBLISHER}"
  WriteRegStr   HKCU "${UNINST_KEY}" "DisplayIcon"          "$INSTDIR\${EXE},0"
  WriteRegStr   HKCU "${UNINST_KEY}" "InstallLocation"      "$INSTDIR"
  WriteRegStr   HKCU "${UNINST_KEY}" "UninstallString"      '"$INSTDIR\${UNINST}"'
  WriteRegStr   HKCU "${UNINST_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINST}" /S'
  ; An installer the launcher downloaded into the folder above its own (its self-update) is no
  ; longer needed once installed: the launcher it installed removes it, and so does the uninstaller
  ; should the launcher never start again.
  ${GetParent} "$INSTDIR" $R0
  ${If} $EXEDIR == $R0
    WriteRegStr HKCU "${UNINST_KEY}" "DownloadedSetup" "$EXEPATH"
  ${Else}
    DeleteRegValue HKCU "${UNINST_KEY}" "DownloadedSetup"
  ${EndIf}
  WriteRegDWORD HKCU "${UNINST_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINST_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKCU "${UNINST_KEY}" "EstimatedSize" "$0"   ; KiB
SectionEnd

Function un.onInit
  SetShellVarContext current
FunctionEnd

; Removes the listed files and the folders only when empty: a folder the player chose may hold
; other things. /UPGRADE (from a newer installer) keeps the entry, the shortcut and the log.
Section "Uninstall"
  !include "${LISTS}\uninstall_files.nsh"
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/UPGRADE" $R1
  ${If} ${Errors}
    Delete "$INSTDIR\log\test.log"   ; the launcher's own log
    Delete "$INSTDIR\log\crash-*.dmp"   ; and its crash reports
    RMDir "$INSTDIR\log"
    Delete "$SMPROGRAMS\${PRODUCT}.lnk"
    Delete "$SMPROGRAMS\Repair ${PRODUCT}.lnk"
    ; Only an installer beside the install folder, as the install recorded it.
    ReadRegStr $R2 HKCU "${UNINST_KEY}" "DownloadedSetup"
    ${GetParent} "$INSTDIR" $R0
    ${GetParent} "$R2" $R1
    ${If} $R2 != ""
    ${AndIf} $R1 == $R0
      Delete "$R2"
    ${EndIf}
    DeleteRegKey HKCU "${UNINST_KEY}"
    Delete "$INSTDIR\${UNINST}"
    RMDir "$INSTDIR"
    ; The publisher folder the installer made; it keeps the launcher's cache file, if any.
    ${If} "$INSTDIR" == "${DEFAULT_DIR}"
      RMDir "$LOCALAPPDATA\Programs\${PUBLISHER}"
    ${EndIf}
  ${EndIf}
SectionEnd
