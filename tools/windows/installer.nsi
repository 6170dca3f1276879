; Tessaly-Setup.exe: installs the suite for the user who runs it, without
; administrator rights, into a folder that user can write (the programs write
; Stat.ini, Meldungen.txt and the recordings beside themselves). Built by
; tools/build_windows.sh:
;   makensis -INPUTCHARSET UTF8 -DFILES=<nsh> -DREMOVE=<nsh> -DENTRIES=<nsh>
;            -DSETTINGS=<ini> -DVERSION=<x.y.z> -DOUTFILE=<exe> [-DICON=<ico>]
;            installer.nsi
; FILES holds one "File" line per installed file, REMOVE the matching
; "Delete" lines: the uninstaller removes exactly what was installed and
; leaves the recordings and settings in the folder. ENTRIES holds one
; "!insertmacro ${OP} <program> <description>" line per program that gets a
; Start-menu entry. SETTINGS is the commented Einstellungen.ini put beside the
; programs where there is none.
; The programs are 64-bit, and so is the installer (Wine without its 32-bit
; part runs it too).
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "WordFunc.nsh"
; The suite's icon (Status's), when the build gives one.
!ifdef ICON
  !define MUI_ICON "${ICON}"
  !define MUI_UNICON "${ICON}"
!endif

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tessaly"
!define UNINSTALLER "Deinstallieren.exe"

Name "Tessaly"
OutFile "${OUTFILE}"
VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1031 "ProductName" "Tessaly"
VIAddVersionKey /LANG=1031 "CompanyName" "Tessaly"
VIAddVersionKey /LANG=1031 "FileDescription" "Tessaly installieren"
VIAddVersionKey /LANG=1031 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1031 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1031 "LegalCopyright" "Tessaly"
InstallDir "$LOCALAPPDATA\Programs\Tessalig"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"

; The last page says where the stream addresses go and whether MKVToolNix,
; which finishes each recording, is still to be installed.
Var FinishText
!define MUI_FINISHPAGE_TEXT "$FinishText"
!define MUI_FINISHPAGE_TEXT_LARGE
!define MUI_PAGE_CUSTOMFUNCTION_PRE FinishPre
!define MUI_UNCONFIRMPAGE_TEXT_TOP "Tessaly wird aus dem folgenden Ordner entfernt. Die Aufnahmen, Einstellungen.ini, Stat.ini und Meldungen.txt bleiben dort erhalten."

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "German"

; $0: the mkvmerge.exe the recorders would find (beside them, in the
; MKVToolNix folders under Program Files, on PATH), or "" when there is none.
Function FindMkvmerge
  StrCpy $0 ""
  ${ForEach} $1 0 3 + 1
    ${Select} $1
      ${Case} 0
        StrCpy $2 "$INSTDIR"
      ${Case} 1
        StrCpy $2 "$PROGRAMFILES64\MKVToolNix"
      ${Case} 2
        StrCpy $2 "$PROGRAMFILES32\MKVToolNix"
      ${Case} 3
        StrCpy $2 "$LOCALAPPDATA\Programs\MKVToolNix"
    ${EndSelect}
    ${If} ${FileExists} "$2\mkvmerge.exe"
      StrCpy $0 "$2\mkvmerge.exe"
      Return
    ${EndIf}
  ${Next}
  SearchPath $0 "mkvmerge.exe"
FunctionEnd

Function FinishPre
  StrCpy $FinishText "Tessaly ist in $\"$INSTDIR$\" installiert.$\r$\n$\r$\nDie Adressen der Stream-Server gehören in Einstellungen.ini in diesem Ordner; jeder Schlüssel ist dort beschrieben. Ohne sie nehmen die Programme vom Kanalsimulator auf 127.0.0.1:8470 auf, der zum Ausprobieren auf demselben Rechner laufen muss (siehe README.md)."
  Call FindMkvmerge
  ${If} $0 == ""
    StrCpy $FinishText "$FinishText$\r$\n$\r$\nMKVToolNix fehlt noch: ohne mkvmerge.exe wird keine Aufnahme fertig. Bitte MKVToolNix installieren (https://mkvtoolnix.download), am besten in den vorgeschlagenen Ordner."
  ${EndIf}
FunctionEnd

; The Start-menu entries, one per window program: ENTRIES applies OP to each.
!macro ENTRIES OP
  !include "${ENTRIES}"
!macroend
; An entry starts the program in the install folder (the output path is the
; shortcut's working folder), where it records.
!macro CreateEntry PROGRAM DESCRIPTION
  CreateShortCut "$SMPROGRAMS\Tessaly\${PROGRAM}.lnk" "$INSTDIR\${PROGRAM}.exe" "" "" "" \
    SW_SHOWNORMAL "" "${DESCRIPTION}"
!macroend
!macro RemoveEntry PROGRAM DESCRIPTION
  Delete "$SMPROGRAMS\Tessaly\${PROGRAM}.lnk"
!macroend

Section
  SetOutPath "$INSTDIR"
  !include "${FILES}"
  ${IfNot} ${FileExists} "$INSTDIR\Einstellungen.ini"
    File "/oname=Einstellungen.ini" "${SETTINGS}"
  ${EndIf}
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"

  CreateDirectory "$SMPROGRAMS\Tessaly"
  !insertmacro ENTRIES CreateEntry

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Tessaly"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "Tessaly"
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" "$0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Status.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; Planned recordings that would start this folder's Forwick.exe, found with
; the Task Scheduler's PowerShell module: listed, and removed when the user
; agrees (kept in a silent uninstall). Without PowerShell nothing is listed.
Function un.OfferToRemoveTasks
  ${WordReplace} "$INSTDIR\Forwick.exe" "'" "''" "+" $1
  StrCpy $2 "Get-ScheduledTask | Where-Object { $$_.Actions | Where-Object { $$_.Execute -and $$_.Execute.Trim([char]34) -eq '$1' } }"
  nsExec::ExecToStack `powershell.exe -NoProfile -NonInteractive -Command "$2 | ForEach-Object { $$_.TaskName }"`
  Pop $0
  Pop $3
  ${If} $0 != 0
  ${OrIf} $3 == ""
    Return
  ${EndIf}
  MessageBox MB_YESNO|MB_ICONQUESTION "Diese geplanten Aufnahmen würden Forwick.exe aus diesem Ordner starten:$\r$\n$\r$\n$3$\r$\nSollen sie entfernt werden?" /SD IDNO IDNO keep
  nsExec::ExecToLog `powershell.exe -NoProfile -NonInteractive -Command "$2 | Unregister-ScheduledTask -Confirm:$$false"`
  Pop $0
  keep:
FunctionEnd

Section "Uninstall"
  Call un.OfferToRemoveTasks
  !include "${REMOVE}"
  Delete "$INSTDIR\${UNINSTALLER}"
  ; What the programs made and need no more: the planner's last command, the
  ; playlists last fetched, the lock files.
  Delete "$INSTDIR\AP.cmd"
  Delete "$INSTDIR\Linklist*.m3u8"
  Delete "$INSTDIR\.*.lock"
  Delete "$INSTDIR\*.ini.lock"
  ; Only an empty folder goes: recordings, Stat.ini, Meldungen.txt and
  ; Einstellungen.ini stay where they are.
  RMDir "$INSTDIR"
  !insertmacro ENTRIES RemoveEntry
  RMDir "$SMPROGRAMS\Tessaly"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
