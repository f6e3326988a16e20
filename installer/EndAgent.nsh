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
