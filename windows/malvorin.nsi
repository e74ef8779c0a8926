; SPDX-License-Identifier: MIT
; The Windows installer: dist/windows into the programs folder, and a Start-menu shortcut whose
; working folder is the server pack the user picks, since Malvorin runs the servers of the folder
; it is started from. Built by windows/build with Debian's makensis:
;   makensis -DDIST=<dist/windows> -DOUTFILE=<setup.exe> malvorin.nsi
Unicode true
Name "Malvorin"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Malvorin"
RequestExecutionLevel admin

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
FunctionEnd

Section
    SetOutPath "$INSTDIR"
    File /r "${DIST}\*"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    ; The shortcut starts in the folder that is the output path when it is made.
    SetShellVarContext all
    SetOutPath "$PackDir"
    CreateShortCut "$SMPROGRAMS\Malvorin.lnk" "$INSTDIR\malvorin.exe"
SectionEnd

Section "Uninstall"
    SetShellVarContext all
    Delete "$SMPROGRAMS\Malvorin.lnk"
    RMDir /r "$INSTDIR"
SectionEnd
