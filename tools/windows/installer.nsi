; Tessaly-Setup.exe: installs the suite for the user who runs it, without
; administrator rights, into a folder that user can write (the programs write
; Stat.ini, Meldungen.txt and the recordings beside themselves). Built by
; tools/build_windows.sh:
;   makensis -INPUTCHARSET UTF8 -DFILES=<nsh> -DREMOVE=<nsh> -DENTRIES=<nsh>
;            -DOUTFILE=<exe> [-DICON=<ico>] installer.nsi
; FILES holds one "File" line per installed file, REMOVE the matching
; "Delete" lines: the uninstaller removes exactly what was installed and
; leaves the recordings and settings in the folder. ENTRIES holds one
; "!insertmacro ${OP} <program>" line per program that gets a Start-menu entry.
; The programs are 64-bit, and so is the installer (Wine without its 32-bit
; part runs it too).
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include "MUI2.nsh"
; The suite's icon (Status's), when the build gives one.
!ifdef ICON
  !define MUI_ICON "${ICON}"
  !define MUI_UNICON "${ICON}"
!endif

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tessaly"
!define UNINSTALLER "Deinstallieren.exe"

Name "Tessaly"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Tessalig"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "German"

; The Start-menu entries, one per window program: ENTRIES applies OP to each.
!macro ENTRIES OP
  !include "${ENTRIES}"
!macroend
; An entry starts the program in the install folder (the output path is the
; shortcut's working folder), where it records.
!macro CreateEntry PROGRAM
  CreateShortCut "$SMPROGRAMS\Tessaly\${PROGRAM}.lnk" "$INSTDIR\${PROGRAM}.exe"
!macroend
!macro RemoveEntry PROGRAM
  Delete "$SMPROGRAMS\Tessaly\${PROGRAM}.lnk"
!macroend

Section
  SetOutPath "$INSTDIR"
  !include "${FILES}"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"

  CreateDirectory "$SMPROGRAMS\Tessaly"
  !insertmacro ENTRIES CreateEntry

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Tessaly"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Status.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  !include "${REMOVE}"
  Delete "$INSTDIR\${UNINSTALLER}"
  ; Only an empty folder goes: recordings, Stat.ini, Meldungen.txt and
  ; Einstellungen.ini stay where they are.
  RMDir "$INSTDIR"
  !insertmacro ENTRIES RemoveEntry
  RMDir "$SMPROGRAMS\Tessaly"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
