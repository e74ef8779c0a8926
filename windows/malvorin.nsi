; SPDX-License-Identifier: MIT
; The Windows installer: dist/windows into the programs folder, and a Start-menu shortcut whose
; working folder is the server pack the user picks, since Malvorin runs the servers of the folder
; it is started from. Built by windows/build with Debian's makensis:
;   makensis -DDIST=<dist/windows> -DREMOVAL=<removal.nsh> -DOUTFILE=<setup.exe> malvorin.nsi
; REMOVAL lists what dist/windows holds as "Delete" and "RMDir" lines, so that the uninstaller
; removes what was installed and nothing else, whatever folder was picked.
; A silent installation takes the pack folder as /PACK=<folder>:
;   Malvorin-win64.exe /S /PACK=C:\Serveur /D=C:\Program Files\Malvorin
; A 64-bit installer, as the program is: it runs where the program runs, Wine's 64-bit side included.
Target amd64-unicode
Name "Malvorin"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Malvorin"
RequestExecutionLevel admin

!include "FileFunc.nsh"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Malvorin"

Var PackDir

Page directory
PageEx directory
    DirText "Choisissez le dossier du serveur : celui qui contient les dossiers apache et mysql." \
        "Dossier du serveur" "" ""
    DirVar $PackDir
PageExEnd
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Function .onInit
    StrCpy $PackDir "C:\Serveur"
    ${GetParameters} $R0
    ClearErrors
    ${GetOptions} $R0 "/PACK=" $R1
    IfErrors +2
    StrCpy $PackDir $R1
FunctionEnd

Section
    SetOutPath "$INSTDIR"
    File /r "${DIST}\*"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    ; The shortcut starts in the folder that is the output path when it is made.
    SetShellVarContext all
    SetOutPath "$PackDir"
    CreateShortCut "$SMPROGRAMS\Malvorin.lnk" "$INSTDIR\malvorin.exe"
    ; Listed among the installed programs, which remove it with the uninstaller.
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Malvorin"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\malvorin.exe"
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; The pack and the user's settings (HKEY_CURRENT_USER\Software\Quellbrook) stay.
Section "Uninstall"
    SetShellVarContext all
    Delete "$SMPROGRAMS\Malvorin.lnk"
    !include "${REMOVAL}"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
