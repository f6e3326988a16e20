; Ending the running agent the way Windows ending the session ends it: WM_QUERYENDSESSION, then
; WM_ENDSESSION with wParam TRUE. The agent stops a backup run at its next event point (an archive
; half-written is discarded, an upload under way is given up as failed), reports nothing as done
; that was not, and exits with code 0. It is never killed, which would leave a half-written
; archive or a partly uploaded one behind.

!include LogicLib.nsh
!include WinMessages.nsh
!include Win\WinNT.nsh

!define AGENT_CLASS "TBackupForm1"
!define AGENT_TITLE "Backup Vitrano"
!define ENDSESSION_CLOSEAPP 0x1 ; "an installer needs the program's files"
!define SMTO_ABORTIFHUNG 0x2
!define SEND_TIMEOUT_MS 10000
!ifndef AGENT_END_SECONDS
  ; Time enough for the next event point of an archive or an upload.
  !define AGENT_END_SECONDS 60
!endif

; Leaves "ended" on the stack when no agent runs in this session any more, or "running" when it
; did not end within AGENT_END_SECONDS: it has been told to end and will at its next event point,
; but its program must not be replaced or removed yet. Uses $0-$4.
!macro DEFINE_END_AGENT un
Function ${un}EndAgent
  FindWindow $0 "${AGENT_CLASS}" "${AGENT_TITLE}"
  ${If} $0 == 0
    Push "ended"
    Return
  ${EndIf}
  DetailPrint "$(EndingAgent)"
  ; The process, to know when it has really ended (its window goes a moment before it does).
  System::Call 'user32::GetWindowThreadProcessId(p r0, *i .r1) i'
  System::Call 'kernel32::OpenProcess(i ${SYNCHRONIZE}, i 0, i r1) p .r2'
  ; During a run the agent answers the question with no, as it does to Windows, which then asks the
  ; user; the installer ends it all the same, as a user who goes on does.
  System::Call 'user32::SendMessageTimeoutW(p r0, i ${WM_QUERYENDSESSION}, p 0, p ${ENDSESSION_CLOSEAPP}, \
                i ${SMTO_ABORTIFHUNG}, i ${SEND_TIMEOUT_MS}, *p .r3) p'
  System::Call 'user32::SendMessageTimeoutW(p r0, i ${WM_ENDSESSION}, p 1, p ${ENDSESSION_CLOSEAPP}, \
                i ${SMTO_ABORTIFHUNG}, i ${SEND_TIMEOUT_MS}, *p .r3) p'
  StrCpy $4 "running"
  IntOp $3 ${AGENT_END_SECONDS} * 2
  ${DoWhile} $3 > 0
    System::Call 'user32::IsWindow(p r0) i .r1'
    ${If} $1 = 0
      ${If} $2 == 0 ; no process handle: the window's end has to do
        StrCpy $4 "ended"
        ${ExitDo}
      ${EndIf}
      System::Call 'kernel32::WaitForSingleObject(p r2, i 0) i .r1'
      ${If} $1 = 0
        StrCpy $4 "ended"
        ${ExitDo}
      ${EndIf}
    ${EndIf}
    Sleep 500
    IntOp $3 $3 - 1
  ${Loop}
  ${If} $2 != 0
    System::Call 'kernel32::CloseHandle(p r2)'
  ${EndIf}
  Push $4
FunctionEnd
!macroend

; The agents that no window search reaches (other users' sessions; every session, for a deployment
; tool running in session 0): once the program has been renamed aside, a machine-wide event tells
; every agent whose program is no longer at its path to end as at the session's end and start the
; program now there. Waits until no process runs the program set aside (it can then be deleted), at
; most AGENT_END_SECONDS; an agent slower than that still ends at its next event point. Takes the
; path of the program set aside from the stack.
!define PROGRAM_REPLACED_EVENT "Global\BackupVitrano.ProgramReplaced"

!macro DEFINE_END_REPLACED_AGENTS un
Function ${un}EndReplacedAgents
  Exch $0
  Push $1
  Push $2
  ; Made by the first agent of the computer: without it no agent of this kind runs anywhere.
  System::Call 'kernel32::OpenEventW(i ${EVENT_MODIFY_STATE}, i 0, w "${PROGRAM_REPLACED_EVENT}") p .r1'
  ${If} $1 != 0
    DetailPrint "$(EndingReplacedAgents)"
    System::Call 'kernel32::SetEvent(p r1)'
    IntOp $2 ${AGENT_END_SECONDS} * 2
    ${DoWhile} $2 > 0
      Delete "$0"
      ${IfNot} ${FileExists} "$0"
        ${ExitDo}
      ${EndIf}
      Sleep 500
      IntOp $2 $2 - 1
    ${Loop}
    System::Call 'kernel32::ResetEvent(p r1)'
    System::Call 'kernel32::CloseHandle(p r1)'
  ${EndIf}
  Pop $2
  Pop $1
  Pop $0
FunctionEnd
!macroend

; A name of its own beside a program (taken from the stack) for setting it aside, for each upgrade
; or removal: an earlier one's may still be in use by another session and waiting for the restart
; to be deleted.
!macro DEFINE_ASIDE_NAME un
Function ${un}AsideName
  Exch $0 ; the program
  Push $1
  System::Call 'kernel32::GetTickCount64() l .r1'
  StrCpy $0 "$0.$1.old"
  Pop $1
  Exch $0
FunctionEnd
!macroend
