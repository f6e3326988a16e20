; BackupVitrano-Setup.exe: installs the agent into a folder of its own under Program Files that only
; administrators and the system can change (C:\Vitrano, where the point of sale lives, is open to
; every user), starts it with Windows for every user of the computer, upgrades a running agent by
; ending it as a session end does (never killing it), and removes it again, leaving the shop's files
; alone. Logs what it set and warns of what the agent will lack in Instalacao.log in the program's
; folder, where only administrators write. Running elevated, it never follows a path a user of
; C:\Vitrano could have turned into a link (SecureFolder).
; Built by the Windows build (installer/CMakeLists.txt):
;   makensis -INPUTCHARSET UTF8 -DVERSION=x.y.z -DPROGRAM=BackupVitrano.exe
;            -DRESTORE_PROGRAM=vitrano-restaurar.exe -DOUTFILE=Setup.exe
;            [-DSIGN_TOOL=tools/sign-windows.sh -DSIGN_PKCS12=... -DSIGN_PASSWORD_FILE=...
;             -DSIGN_TIMESTAMP_URL=...]
;
; Exit codes, for silent roll-outs (/S):
;   0  installed (or removed)
;   1  cancelled by the user (interactive only)
;   2  the program could not be written or registered; an earlier installation keeps working
;   3  not run by an administrator; nothing was changed
;   4  the running agent did not end in time; nothing was changed

Unicode true
Target amd64-unicode

!ifndef VERSION | PROGRAM | RESTORE_PROGRAM | OUTFILE
  !error "makensis needs -DVERSION=, -DPROGRAM=, -DRESTORE_PROGRAM= and -DOUTFILE="
!endif

; Signed when the build names a certificate: the installer, and the uninstaller it carries as it
; is made, before it is packed.
!ifdef SIGN_TOOL
  !ifndef SIGN_TIMESTAMP_URL
    !define SIGN_TIMESTAMP_URL ""
  !endif
  !define SIGN_COMMAND '"${SIGN_TOOL}" "${SIGN_PKCS12}" "${SIGN_PASSWORD_FILE}" "${SIGN_TIMESTAMP_URL}" "%1"'
  !finalize '${SIGN_COMMAND}' = 0
  !uninstfinalize '${SIGN_COMMAND}' = 0
!endif

!define PRODUCT "Backup Vitrano"
!define PUBLISHER "Vitrano"
!define ROOT "C:\Vitrano" ; the point of sale's root, fixed: the agent looks for nothing else
!define PROGRAM_FOLDER "$PROGRAMFILES64\Backup Vitrano"
!define AGENT_EXE "BackupVitrano.exe"
!define UNINSTALLER "BackupVitrano-Desinstalar.exe"
!define RESTORE_EXE "vitrano-restaurar.exe" ; the support staff's check and restore of a backup
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\BackupVitrano"
; Where Task Manager's Startup tab keeps a startup entry switched off.
!define STARTUP_APPROVED_KEY "Software\Microsoft\Windows\CurrentVersion\Explorer\StartupApproved\Run"
!define FIREBIRD_FOLDER "Firebird"
!define FIREBIRD_CLIENT "${FIREBIRD_FOLDER}\fbclient.dll"
!define SETUP_LOG "Instalacao.log" ; in the program's folder
; Well-known SIDs: group names are translated on a Portuguese Windows ("Administradores", "Usuários").
!define SID_ADMINISTRATORS "*S-1-5-32-544"
!define SID_SYSTEM "*S-1-5-18"
!define SID_USERS "*S-1-5-32-545"
; For starting the agent with the shell's token.
!define PROCESS_QUERY_LIMITED_INFORMATION 0x1000
; Query, assign primary, duplicate, adjust default and adjust session id (WinNT.nsh names the rest).
!define PRIMARY_TOKEN_ACCESS 0x18B
!define SECURITY_IMPERSONATION 2
!define TOKEN_PRIMARY 1
!define STARTUPINFO_SIZE 104
!define PROCESS_INFORMATION_SIZE 24
; For telling a real folder from a link (junction or symbolic link) in its place, and removing the
; link itself.
!define INVALID_ATTRIBUTES -1
!define ATTRIBUTE_DIRECTORY 0x10
!define ATTRIBUTE_REPARSE_POINT 0x400
!define ATTRIBUTE_DIRECTORY_OR_LINK 0x410
!define ACCESS_DELETE 0x10000
!define SHARE_ALL 7
!define OPEN_EXISTING_FILE 3
!define OPEN_THE_LINK_ITSELF 0x02200000 ; FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT
!define FILE_DISPOSITION_INFO_CLASS 4
!define EXIT_FAILED 2
!define EXIT_NOT_ADMIN 3
!define EXIT_AGENT_RUNNING 4

!include LogicLib.nsh
!include FileFunc.nsh
!include MUI2.nsh
!include Win\WinNT.nsh
!include EndAgent.nsh

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "${PROGRAM_FOLDER}"
RequestExecutionLevel admin
SetCompressor /SOLID lzma
ShowInstDetails show
ShowUninstDetails show
BrandingText "${PRODUCT} ${VERSION}"

!define MUI_WELCOMEPAGE_TEXT "$(Welcome)"
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "PortugueseBR"
!include Messages.nsh

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=${LANG_PORTUGUESEBR} "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_PORTUGUESEBR} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_PORTUGUESEBR} "FileDescription" "Instalação do ${PRODUCT}"
VIAddVersionKey /LANG=${LANG_PORTUGUESEBR} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_PORTUGUESEBR} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_PORTUGUESEBR} "LegalCopyright" "${PUBLISHER}"

; Shows text (not in silent mode), sets the exit code and stops.
!macro FAIL code text
  MessageBox MB_OK|MB_ICONSTOP "${text}" /SD IDOK
  SetErrorLevel ${code}
  Abort
!macroend

!macro DEFINE_REQUIRE_ADMINISTRATOR un text
Function ${un}RequireAdministrator
  ; RequestExecutionLevel only asks Windows for elevation; with UAC off, or a standard user's
  ; account, the program still runs without the rights it needs.
  UserInfo::GetAccountType
  Pop $0
  ${If} $0 != "Admin"
    MessageBox MB_OK|MB_ICONSTOP "${text}" /SD IDOK
    SetErrorLevel ${EXIT_NOT_ADMIN}
    Quit
  ${EndIf}
FunctionEnd
!macroend

!insertmacro DEFINE_REQUIRE_ADMINISTRATOR "" "$(NeedsAdministrator)"
!insertmacro DEFINE_REQUIRE_ADMINISTRATOR "un." "$(UninstallNeedsAdministrator)"
!insertmacro DEFINE_END_AGENT ""
!insertmacro DEFINE_END_AGENT "un."
!insertmacro DEFINE_END_REPLACED_AGENTS ""
!insertmacro DEFINE_END_REPLACED_AGENTS "un."
!insertmacro DEFINE_ASIDE_NAME ""
!insertmacro DEFINE_ASIDE_NAME "un."

Var ReplacedProgram ; where the earlier program was set aside; empty when there was none

Function .onInit
  Call RequireAdministrator
  SetRegView 64
  StrCpy $INSTDIR "${PROGRAM_FOLDER}" ; whatever /D= said
FunctionEnd

Function un.onInit
  Call un.RequireAdministrator
  SetRegView 64
FunctionEnd

; Writes the new program beside the installed one and swaps them by renaming, so that a failure
; at any step leaves the earlier program in place. Renaming works even while some other session
; still runs the earlier program. Leaves "ok" or "failed" on the stack, and the earlier program's
; new name in ReplacedProgram.
Function ReplaceProgram
  DetailPrint "$(ReplacingProgram)"
  StrCpy $0 "$INSTDIR\${AGENT_EXE}"
  Delete "$0.new" ; from an attempt that failed
  ClearErrors
  SetOverwrite try ; no retry dialog: a write that fails only sets the error flag
  File "/oname=$0.new" "${PROGRAM}"
  SetOverwrite on
  ${If} ${Errors}
    Delete "$0.new"
    Push "failed"
    Return
  ${EndIf}
  Delete "$0.*.old" ; set aside by earlier upgrades, and no longer in use
  Push $0
  Call AsideName
  Pop $1
  StrCpy $ReplacedProgram ""
  ${If} ${FileExists} "$0"
    ClearErrors
    Rename "$0" "$1"
    ${If} ${Errors}
      Delete "$0.new"
      Push "failed"
      Return
    ${EndIf}
    StrCpy $ReplacedProgram "$1"
  ${EndIf}
  ClearErrors
  Rename "$0.new" "$0"
  ${If} ${Errors}
    Rename "$1" "$0"
    StrCpy $ReplacedProgram ""
    Delete "$0.new"
    Push "failed"
    Return
  ${EndIf}
  Delete /REBOOTOK "$1" ; still in use when another session runs it
  Push "ok"
FunctionEnd

; The support staff's restore program beside the agent, run now and then from a command prompt:
; one in use is set aside, as the agent is. Leaves "ok" or "failed" on the stack.
Function PlaceRestoreProgram
  StrCpy $0 "$INSTDIR\${RESTORE_EXE}"
  Delete "$0.*.old"
  ClearErrors
  Delete "$0"
  ${If} ${Errors}
    Push $0
    Call AsideName
    Pop $1
    Rename "$0" "$1"
    Delete /REBOOTOK "$1"
  ${EndIf}
  ClearErrors
  SetOverwrite try
  File "/oname=$0" "${RESTORE_PROGRAM}"
  SetOverwrite on
  ${If} ${Errors}
    Push "failed"
  ${Else}
    Push "ok"
  ${EndIf}
FunctionEnd

; Starts the agent for the user of this desktop, as that user and never with the installer's
; administrator token (an agent started elevated loses its tray icon when Explorer restarts and
; cannot see the user's mapped drives): with the token of the desktop's shell, Explorer, which runs
; as the signed-in user whoever elevated the installer. Without a shell (a deployment tool running
; as the system account works in session 0) or when Windows refuses, it is not started: it starts
; at each user's next logon. Says which in the log.
Function StartAgent
  Push $0
  Push $1
  Push $2
  Push $3
  Push $4
  Push $5
  Push $6
  Push $7
  Push $8
  StrCpy $0 "$INSTDIR\${AGENT_EXE}"
  ${IfNot} ${FileExists} "$0"
    StrCpy $0 "${ROOT}\${AGENT_EXE}" ; the earlier layout, when an upgrade from it failed
  ${EndIf}
  System::Call 'user32::GetShellWindow() p .r1'
  ${IfNot} ${FileExists} "$0" ; a first installation that stopped before writing the program
    StrCpy $8 ""
  ${ElseIf} $1 == 0
    StrCpy $8 "$(StartsAtLogon)"
  ${Else}
    StrCpy $8 "$(NotStartedAsUser)"
    System::Call 'user32::GetWindowThreadProcessId(p r1, *i .r2) i'
    System::Call 'kernel32::OpenProcess(i ${PROCESS_QUERY_LIMITED_INFORMATION}, i 0, i r2) p .r3'
    ${If} $3 != 0
      System::Call 'advapi32::OpenProcessToken(p r3, i ${TOKEN_DUPLICATE}, *p .r4) i .r5'
      ${If} $5 <> 0
        System::Call 'advapi32::DuplicateTokenEx(p r4, i ${PRIMARY_TOKEN_ACCESS}, p 0, \
                      i ${SECURITY_IMPERSONATION}, i ${TOKEN_PRIMARY}, *p .r6) i .r5'
        ${If} $5 <> 0
          System::Alloc ${STARTUPINFO_SIZE} ; zeroed
          Pop $2
          System::Call '*$2(i ${STARTUPINFO_SIZE})'
          System::Alloc ${PROCESS_INFORMATION_SIZE}
          Pop $7
          StrCpy $5 '"$0"'
          ; With no environment given the agent gets the user's own, not the installer's.
          System::Call 'advapi32::CreateProcessWithTokenW(p r6, i 0, w r0, w r5, i 0, p 0, w "$INSTDIR", \
                        p r2, p r7) i .r5'
          ${If} $5 <> 0
            StrCpy $8 "$(StartedAsUser)"
            System::Call '*$7(p .r1, p .r2)'
            System::Call 'kernel32::CloseHandle(p r1)'
            System::Call 'kernel32::CloseHandle(p r2)'
          ${EndIf}
          System::Free $7
          System::Call 'kernel32::CloseHandle(p r6)'
        ${EndIf}
        System::Call 'kernel32::CloseHandle(p r4)'
      ${EndIf}
      System::Call 'kernel32::CloseHandle(p r3)'
    ${EndIf}
  ${EndIf}
  ${If} $8 != ""
    DetailPrint "$8"
    Push "$8"
    Call LogLine
  ${EndIf}
  Pop $8
  Pop $7
  Pop $6
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

; A line with its time in the installer's own log in the program's folder, for silent roll-outs.
Function LogLine
  Exch $0
  Push $1
  Push $2
  Push $3
  Push $4
  Push $5
  Push $6
  Push $7
  Push $8
  Push $9
  ${GetTime} "" "L" $1 $2 $3 $4 $5 $6 $7 ; day, month, year, weekday, hours, minutes, seconds
  ClearErrors
  FileOpen $8 "$INSTDIR\${SETUP_LOG}" a
  ${IfNot} ${Errors}
    FileSeek $8 0 END $9
    ${If} $9 = 0 ; a new file: UTF-16 with its byte order mark, as Notepad reads it
      FileWriteUTF16LE /BOM $8 ""
    ${EndIf}
    FileWriteUTF16LE $8 "$3-$2-$1 $5:$6:$7 $0$\r$\n"
    FileClose $8
  ${EndIf}
  Pop $9
  Pop $8
  Pop $7
  Pop $6
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

; Sets a folder's permissions with icacls and logs the command with its exit code (on failure the
; folder keeps the permissions it had). Takes the folder from the top of the stack, then icacls's
; arguments after the folder.
Function SetPermissions
  Exch $0 ; the folder
  Exch
  Exch $1 ; the arguments
  Push $2
  nsExec::ExecToStack '"$SYSDIR\icacls.exe" "$0" $1'
  Pop $2 ; the exit code, or "error" when icacls could not be run
  Exch $2
  Pop $2 ; what icacls printed: its exit code says all that the log needs
  Push "$(PermissionsSet) icacls $\"$0$\" $1 ($(ExitCode) $2)"
  Call LogLine
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

; Removes the link (junction or symbolic link) at the path on the stack, never what it points to:
; opened as the link itself and deleted through that handle. Leaves "ok" or "failed".
Function RemoveLink
  Exch $0
  Push $1
  Push $2
  StrCpy $2 "failed"
  System::Call 'kernel32::CreateFileW(w r0, i ${ACCESS_DELETE}, i ${SHARE_ALL}, p 0, i ${OPEN_EXISTING_FILE}, \
                i ${OPEN_THE_LINK_ITSELF}, p 0) p .r1'
  ${If} $1 != -1
    System::Call 'kernel32::SetFileInformationByHandle(p r1, i ${FILE_DISPOSITION_INFO_CLASS}, *i 1, i 1) i'
    System::Call 'kernel32::CloseHandle(p r1)'
    System::Call 'kernel32::GetFileAttributesW(w r0) i .r1'
    ${If} $1 = ${INVALID_ATTRIBUTES}
      StrCpy $2 "ok"
    ${EndIf}
  ${EndIf}
  ${If} $2 == "ok"
    Push "$(LinkRemoved) $0."
  ${Else}
    Push "$(LinkNotRemoved) $0."
  ${EndIf}
  Call LogLine
  Exch $2 ; the answer on the stack, the caller's registers back
  Exch
  Pop $1
  Exch
  Pop $0
FunctionEnd

; Whether the path on the stack is a real folder now, not a link nor a file: "yes" or "no".
!macro DEFINE_IS_REAL_FOLDER un
Function ${un}IsRealFolder
  Exch $0
  System::Call 'kernel32::GetFileAttributesW(w r0) i .r0'
  ${If} $0 = ${INVALID_ATTRIBUTES}
    StrCpy $0 "no"
  ${Else}
    IntOp $0 $0 & ${ATTRIBUTE_DIRECTORY_OR_LINK}
    ${If} $0 = ${ATTRIBUTE_DIRECTORY}
      StrCpy $0 "yes"
    ${Else}
      StrCpy $0 "no"
    ${EndIf}
  ${EndIf}
  Exch $0
FunctionEnd
!macroend
!insertmacro DEFINE_IS_REAL_FOLDER ""
!insertmacro DEFINE_IS_REAL_FOLDER "un."

; Readies a folder under C:\Vitrano, where every user may make links, before this program, running
; elevated or as the system, changes anything in it: a link in its place is removed (the link, not
; its target), a missing folder made (unless "existing" is asked for), its owner set to
; Administrators, and its rights to Administrators and SYSTEM full plus the Users' rights given,
; all by SID and on the folder itself (/L: icacls never follows a link). Once its rights are set no
; user may delete or rename it, so the closing check sees the folder the rights were set on.
; Takes from the stack the folder, then "make" or "existing", then the Users' grants for icacls.
; Leaves "ok", "none" (an existing folder asked for and not there) or "failed".
Function SecureFolder
  Exch $R0 ; the folder
  Exch
  Exch $R1 ; make or existing
  Exch 2
  Exch $R2 ; the Users' grants
  Push $R3
  System::Call 'kernel32::GetFileAttributesW(w R0) i .R3'
  ${If} $R3 <> ${INVALID_ATTRIBUTES}
    IntOp $R3 $R3 & ${ATTRIBUTE_REPARSE_POINT}
    ${If} $R3 <> 0
      Push $R0
      Call RemoveLink
      Pop $R3
      ${If} $R3 != "ok"
        StrCpy $R3 "failed"
        Goto done
      ${EndIf}
    ${EndIf}
  ${EndIf}
  System::Call 'kernel32::GetFileAttributesW(w R0) i .R3'
  ${If} $R3 = ${INVALID_ATTRIBUTES}
  ${AndIf} $R1 == "existing"
    StrCpy $R3 "none"
    Goto done
  ${EndIf}
  CreateDirectory $R0
  Push $R0
  Call IsRealFolder
  Pop $R3
  ${If} $R3 != "yes"
    StrCpy $R3 "failed"
    Goto done
  ${EndIf}
  Push "/setowner ${SID_ADMINISTRATORS} /L"
  Push $R0
  Call SetPermissions
  Push "/inheritance:r /grant:r ${SID_ADMINISTRATORS}:(OI)(CI)F ${SID_SYSTEM}:(OI)(CI)F $R2 /L"
  Push $R0
  Call SetPermissions
  Push $R0
  Call IsRealFolder
  Pop $R3
  ${If} $R3 == "yes"
    StrCpy $R3 "ok"
  ${Else}
    StrCpy $R3 "failed"
  ${EndIf}
done:
  StrCpy $R2 $R3 ; the answer on the stack, the caller's registers back
  Pop $R3
  Exch $R2
  Exch 2
  Pop $R1
  Pop $R0
FunctionEnd

; Takes away a program that an earlier version put into C:\Vitrano itself, where any user could
; replace it (its agent has been ended: files still in use by another session go at the restart).
Function RemoveEarlierLayout
  ${If} ${FileExists} "${ROOT}\${AGENT_EXE}"
  ${OrIf} ${FileExists} "${ROOT}\${UNINSTALLER}"
    Delete /REBOOTOK "${ROOT}\${AGENT_EXE}"
    Delete /REBOOTOK "${ROOT}\${AGENT_EXE}.old"
    Delete "${ROOT}\${AGENT_EXE}.new"
    Delete /REBOOTOK "${ROOT}\${UNINSTALLER}"
    Push "$(EarlierLayoutRemoved)"
    Call LogLine
  ${EndIf}
FunctionEnd

; Reads the next byte of file handle $R2 into the variable; a read past the end sets the error flag.
!macro READ_BYTE var
  FileReadByte $R2 ${var}
!macroend

; Whether the Firebird client the agent loads is there and is a 64-bit DLL: the PE header's
; machine (AMD64, 0x8664) and its DLL flag. Without it the backups are made but never find the
; shop's folder on the server; the program is installed anyway, and the technician is told.
; Pushes "" when the client is fine, else the warning.
Function CheckFirebirdClient
  Push $R1
  Push $R2
  Push $0
  Push $1
  Push $2
  Push $3
  StrCpy $R1 ""
  ${IfNot} ${FileExists} "${ROOT}\${FIREBIRD_CLIENT}"
    StrCpy $R1 "$(FirebirdClientMissing)"
  ${Else}
    ClearErrors
    FileOpen $R2 "${ROOT}\${FIREBIRD_CLIENT}" r
    ${IfNot} ${Errors}
      FileSeek $R2 0x3C SET ; e_lfanew: where the PE header starts
      !insertmacro READ_BYTE $0
      !insertmacro READ_BYTE $1
      !insertmacro READ_BYTE $2
      !insertmacro READ_BYTE $3
      IntOp $1 $1 << 8
      IntOp $2 $2 << 16
      IntOp $3 $3 << 24
      IntOp $0 $0 | $1
      IntOp $0 $0 | $2
      IntOp $0 $0 | $3
      FileSeek $R2 $0 SET
      !insertmacro READ_BYTE $0 ; "PE\0\0"
      !insertmacro READ_BYTE $1
      !insertmacro READ_BYTE $2
      !insertmacro READ_BYTE $3
      ${IfNot} ${Errors}
      ${AndIf} $0 = 0x50
      ${AndIf} $1 = 0x45
      ${AndIf} $2 = 0
      ${AndIf} $3 = 0
        !insertmacro READ_BYTE $0 ; Machine
        !insertmacro READ_BYTE $1
        FileSeek $R2 16 CUR ; to Characteristics
        !insertmacro READ_BYTE $2
        !insertmacro READ_BYTE $3
        IntOp $3 $3 & 0x20 ; IMAGE_FILE_DLL, 0x2000
        ${If} ${Errors}
        ${OrIf} $0 <> 0x64
        ${OrIf} $1 <> 0x86
        ${OrIf} $3 = 0
          StrCpy $R1 "$(FirebirdClientNot64)"
        ${EndIf}
      ${Else}
        StrCpy $R1 "$(FirebirdClientNot64)"
      ${EndIf}
      FileClose $R2
    ${Else}
      StrCpy $R1 "$(FirebirdClientNot64)"
    ${EndIf}
  ${EndIf}
  Pop $3
  Pop $2
  Pop $1
  Pop $0
  Pop $R2
  Exch $R1 ; the answer on the stack, the caller's $R1 back
FunctionEnd

; A folder under C:\Vitrano that cannot be made safe stops the installation: logged, and the agent
; ended for it started again.
!macro FAIL_UNSAFE_FOLDER
  Push "$(FolderNotSafe)"
  Call LogLine
  Call StartAgent
  !insertmacro FAIL ${EXIT_FAILED} "$(FolderNotSafe)"
!macroend

; A folder every user's agent writes into (SecureFolder): Modify on what is inside, and on the folder
; itself read, write and run but no delete, given apart from the grant that replaces the Users'
; earlier rights. The installation stops when it cannot be made safe.
!macro SECURE_STAGING_FOLDER folder
  Push "${SID_USERS}:(OI)(CI)(IO)M"
  Push "make"
  Push "${folder}"
  Call SecureFolder
  Pop $0
  ${If} $0 != "ok"
    !insertmacro FAIL_UNSAFE_FOLDER
  ${EndIf}
  Push "/grant ${SID_USERS}:(RX,W) /L"
  Push "${folder}"
  Call SetPermissions
!macroend

Section "${PRODUCT}"
  ClearErrors
  CreateDirectory "$INSTDIR"
  ${If} ${Errors}
    !insertmacro FAIL ${EXIT_FAILED} "$(FolderNotMade)"
  ${EndIf}

  Call EndAgent
  Pop $0
  ${If} $0 != "ended"
    !insertmacro FAIL ${EXIT_AGENT_RUNNING} "$(AgentStillRunning)"
  ${EndIf}

  ; Before any program is written: readable and runnable by every user, changed only by
  ; administrators and the system, whatever the folder above allows. Under Program Files, where no
  ; user can make a link.
  Push "/inheritance:r /grant:r ${SID_ADMINISTRATORS}:(OI)(CI)F ${SID_SYSTEM}:(OI)(CI)F ${SID_USERS}:(OI)(CI)RX"
  Push "$INSTDIR"
  Call SetPermissions

  ; C:\Vitrano itself is the point of sale's and stays as it is, but never a link.
  Push "${ROOT}"
  Call IsRealFolder
  Pop $0
  ${If} $0 != "yes"
    CreateDirectory "${ROOT}"
    Push "${ROOT}"
    Call IsRealFolder
    Pop $0
    ${If} $0 != "yes"
      !insertmacro FAIL_UNSAFE_FOLDER
    ${EndIf}
  ${EndIf}
  ; Every user's agent stages its archives and writes its log here and removes another's leftovers
  ; (Modify on what is inside), but no user may delete or replace the folders themselves (read,
  ; write and run on the folder, no delete); on Windows Server a folder made under C:\ would give
  ; that right to its creator only.
  !insertmacro SECURE_STAGING_FOLDER "${ROOT}\Backup"
  !insertmacro SECURE_STAGING_FOLDER "${ROOT}\Backup\Log"
  ; The Firebird client and the DLLs beside it run in every user's agent: only administrators may
  ; change them. Left alone when the point of sale has not put it there yet.
  Push "${SID_USERS}:(OI)(CI)RX"
  Push "existing"
  Push "${ROOT}\${FIREBIRD_FOLDER}"
  Call SecureFolder
  Pop $0
  ${If} $0 == "failed"
    !insertmacro FAIL_UNSAFE_FOLDER
  ${EndIf}

  SetOutPath "$INSTDIR"
  Call PlaceRestoreProgram
  Pop $0
  ${If} $0 == "ok"
    Call ReplaceProgram
    Pop $0
  ${EndIf}
  ${If} $0 != "ok"
    Call StartAgent ; the earlier program, if there is one
    !insertmacro FAIL ${EXIT_FAILED} "$(ProgramNotReplaced)"
  ${EndIf}

  ClearErrors
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"
  WriteRegStr HKLM "${RUN_KEY}" "${PRODUCT}" '"$INSTDIR\${AGENT_EXE}"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${AGENT_EXE},0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ; The programs, not those set aside for deletion at the restart.
  ${GetSize} "$INSTDIR" "/M=*.exe /S=0K /G=0" $0 $1 $2
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
  ${If} ${Errors}
    Call StartAgent
    !insertmacro FAIL ${EXIT_FAILED} "$(NotRegistered)"
  ${EndIf}

  ; A reinstall starts the agent with Windows again, also when it was switched off in Task Manager
  ; (for the machine, and for the installing user). A value that is not there is no failure.
  DeleteRegValue HKLM "${STARTUP_APPROVED_KEY}" "${PRODUCT}"
  DeleteRegValue HKCU "${STARTUP_APPROVED_KEY}" "${PRODUCT}"

  Call RemoveEarlierLayout
  ${If} $ReplacedProgram != ""
    Push $ReplacedProgram
    Call EndReplacedAgents
  ${EndIf}

  Call CheckFirebirdClient
  Pop $0
  ${If} $0 != ""
    DetailPrint "$0"
    Push "$0"
    Call LogLine
    MessageBox MB_OK|MB_ICONEXCLAMATION "$0" /SD IDOK
  ${EndIf}

  Call StartAgent
SectionEnd

; Removes the program's folder and the registry entries, and nothing else: C:\Vitrano holds the
; shop's data folders, ads.ini, the Firebird client and the staging folder's archives.
Section "Uninstall"
  Call un.EndAgent
  Pop $0
  ${If} $0 != "ended"
    !insertmacro FAIL ${EXIT_AGENT_RUNNING} "$(AgentStillRunning)"
  ${EndIf}

  DeleteRegValue HKLM "${RUN_KEY}" "${PRODUCT}"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  ; Files still in use (the program run by another session, this uninstaller run in place with
  ; _?=) go at the next restart.
  ; Set aside first: the agents of other sessions find their program gone and end.
  Push "$INSTDIR\${AGENT_EXE}"
  Call un.AsideName
  Pop $1
  ClearErrors
  Rename "$INSTDIR\${AGENT_EXE}" "$1"
  ${IfNot} ${Errors}
    Push "$1"
    Call un.EndReplacedAgents
    Delete /REBOOTOK "$1"
  ${EndIf}
  Delete /REBOOTOK "$INSTDIR\${AGENT_EXE}"
  Delete /REBOOTOK "$INSTDIR\${AGENT_EXE}.*.old"
  Delete "$INSTDIR\${AGENT_EXE}.new"
  Delete /REBOOTOK "$INSTDIR\${RESTORE_EXE}"
  Delete /REBOOTOK "$INSTDIR\${RESTORE_EXE}.*.old"
  Delete /REBOOTOK "$INSTDIR\${UNINSTALLER}"
  Delete "$INSTDIR\${SETUP_LOG}"
  RMDir /REBOOTOK "$INSTDIR"
  ; Only when empty: never the staging folder with archives or logs in it, nor the shop's files.
  ; A link in the staging folder's place is left alone: removing it is the installer's care.
  Push "${ROOT}\Backup"
  Call un.IsRealFolder
  Pop $0
  ${If} $0 == "yes"
    RMDir "${ROOT}\Backup"
  ${EndIf}
  RMDir "${ROOT}"
  ${If} ${RebootFlag}
    DetailPrint "$(RemovalAtRestart)"
  ${EndIf}
SectionEnd
