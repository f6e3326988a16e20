; What the installer and the uninstaller say, in Portuguese as the agent speaks. The exit codes
; that go with the failures are in BackupVitrano.nsi.

LangString Welcome ${LANG_PORTUGUESEBR} \
  "O Backup Vitrano será instalado em $INSTDIR e iniciado com o Windows para todos os usuários \
   deste computador.$\r$\n$\r$\nSe ele já estiver em execução, será encerrado e iniciado de novo; \
   um backup em andamento fica para a próxima verificação.$\r$\n$\r$\nClique em Instalar para \
   continuar."
LangString NeedsAdministrator ${LANG_PORTUGUESEBR} \
  "O Backup Vitrano precisa ser instalado por um administrador.$\r$\n$\r$\nExecute a instalação \
   de novo com uma conta de administrador (botão direito: Executar como administrador). Nada foi \
   alterado."
LangString UninstallNeedsAdministrator ${LANG_PORTUGUESEBR} \
  "O Backup Vitrano precisa ser removido por um administrador.$\r$\n$\r$\nExecute a remoção de \
   novo com uma conta de administrador. Nada foi alterado."
LangString EndingAgent ${LANG_PORTUGUESEBR} "Encerrando o Backup Vitrano em execução..."
LangString EndingReplacedAgents ${LANG_PORTUGUESEBR} \
  "Encerrando o Backup Vitrano anterior nas sessões de outros usuários..."
LangString AgentStillRunning ${LANG_PORTUGUESEBR} \
  "O Backup Vitrano em execução foi avisado para encerrar, mas não terminou em \
   ${AGENT_END_SECONDS} segundos (um backup pode estar terminando uma etapa). Nada foi \
   alterado.$\r$\n$\r$\nTente de novo em alguns minutos. Se ele continuar aberto, use \
   Finalizar Backup Vitrano no menu do ícone e tente de novo."
LangString FolderNotMade ${LANG_PORTUGUESEBR} "Não foi possível criar as pastas $INSTDIR e ${ROOT}\Backup."
LangString ProgramNotReplaced ${LANG_PORTUGUESEBR} \
  "Não foi possível gravar o programa em $INSTDIR. O Backup Vitrano que já estava instalado \
   continua funcionando."
LangString NotRegistered ${LANG_PORTUGUESEBR} \
  "O programa foi instalado, mas não foi possível registrá-lo no Windows (inicialização \
   automática e Aplicativos e recursos). Execute a instalação de novo."
LangString FolderNotSafe ${LANG_PORTUGUESEBR} \
  "Não foi possível preparar as pastas do Backup Vitrano em ${ROOT} (${ROOT}\Backup, \
   ${ROOT}\Backup\Log e ${ROOT}\Firebird devem ser pastas de verdade, e não atalhos para outro \
   lugar). Apague o \
   atalho que estiver no lugar de uma dessas pastas e execute a instalação de novo, ou peça ajuda ao \
   suporte do Vitrano."
LangString LinkRemoved ${LANG_PORTUGUESEBR} "Atalho (link) removido do lugar da pasta"
LangString LinkNotRemoved ${LANG_PORTUGUESEBR} \
  "Não foi possível remover o atalho (link) que está no lugar da pasta"
LangString ReplacingProgram ${LANG_PORTUGUESEBR} "Gravando o programa..."
LangString StartedAsUser ${LANG_PORTUGUESEBR} "Backup Vitrano iniciado para o usuário desta área de trabalho."
LangString StartsAtLogon ${LANG_PORTUGUESEBR} \
  "Não há área de trabalho do Windows (Explorer) nesta sessão, por ser uma instalação pela conta do \
   sistema ou por haver outro programa no lugar dela: o Backup Vitrano inicia no próximo logon de cada \
   usuário que abre a área de trabalho do Windows."
LangString NotStartedAsUser ${LANG_PORTUGUESEBR} \
  "O Windows não permitiu iniciar o Backup Vitrano como o usuário desta área de trabalho: ele inicia no \
   próximo logon de cada usuário."
LangString PermissionsSet ${LANG_PORTUGUESEBR} "Permissões:"
LangString ExitCode ${LANG_PORTUGUESEBR} "código"
LangString EarlierLayoutRemoved ${LANG_PORTUGUESEBR} \
  "O programa de uma versão anterior foi retirado de ${ROOT} (agora fica em $INSTDIR)."
LangString RemovalAtRestart ${LANG_PORTUGUESEBR} \
  "Alguns arquivos em uso serão apagados na próxima reinicialização."
LangString FirebirdClientMissing ${LANG_PORTUGUESEBR} \
  "Aviso: o cliente do Firebird não está em ${ROOT}\${FIREBIRD_CLIENT}. O Backup Vitrano foi \
   instalado, mas os backups não serão enviados ao servidor até que o cliente de 64 bits do \
   Firebird 3 (ou mais novo) seja colocado nesse lugar."
LangString FirebirdClientNot64 ${LANG_PORTUGUESEBR} \
  "Aviso: ${ROOT}\${FIREBIRD_CLIENT} não é o cliente de 64 bits do Firebird (é de 32 bits ou \
   não é uma DLL do Windows). O Backup Vitrano foi instalado, mas os backups não serão enviados \
   ao servidor até que o cliente de 64 bits do Firebird 3 (ou mais novo) seja colocado no lugar \
   dele."
