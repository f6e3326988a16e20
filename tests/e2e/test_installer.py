"""BackupVitrano-Setup.exe end to end under wine64, as support staff roll it out: silent install,
upgrade over an agent in the middle of a backup, a replacement that fails, silent removal that leaves
the shop's files alone, and refusal without administrator rights. One Wine prefix for the class, put
back before each case; the agent runs on a private X11 desktop with a tray host."""
import hashlib
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import shop  # noqa: E402
from desktop import Agent, XDesktop, make_sandbox, remove_sandbox, wait_until  # noqa: E402
from wine import WINE, WinePrefix  # noqa: E402

INSTALLER = os.environ["VITRANO_INSTALLER"]
SCRIPT = os.environ["VITRANO_INSTALLER_SCRIPT"]
MAKENSIS = os.environ["VITRANO_MAKENSIS"]
VERSION = os.environ["VITRANO_VERSION"]
PROGRAM = os.environ["VITRANO_AGENT_BINARY"]
RESTORE_PROGRAM = os.environ["VITRANO_RESTORE_PROGRAM"]
STANDARD_USER = os.environ["VITRANO_STANDARD_USER"]
DESKTOP_SHELL = os.environ["VITRANO_DESKTOP_SHELL"]
BUILD = os.path.dirname(PROGRAM)
ARTIFACTS = os.environ.get("VITRANO_TEST_ARTIFACTS", "/tmp")
SIGN_TOOL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "sign-windows.sh")

EARLIER_VERSION = "0.9.0"
ROOT = "C:\\Vitrano"
PROGRAM_FOLDER = "C:\\Program Files\\Backup Vitrano"
AGENT = PROGRAM_FOLDER + "\\BackupVitrano.exe"
UNINSTALLER = PROGRAM_FOLDER + "\\BackupVitrano-Desinstalar.exe"
RESTORE = PROGRAM_FOLDER + "\\vitrano-restaurar.exe"
EARLIER_LAYOUT = [ROOT + "\\BackupVitrano.exe", ROOT + "\\BackupVitrano-Desinstalar.exe"]
RUN_KEY = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"
UNINSTALL_KEY = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\BackupVitrano"
SESSION_MANAGER = "HKLM\\System\\CurrentControlSet\\Control\\Session Manager"
STARTUP_APPROVED = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run"
SWITCHED_OFF = "03000000c0d1e1f2a3b4c5d6"  # how Task Manager marks a startup entry disabled
FIREBIRD_CLIENT = ROOT + "\\Firebird\\fbclient.dll"
SETUP_LOG = PROGRAM_FOLDER + "\\Instalacao.log"  # where only administrators write
CLIENT_MISSING = ("Aviso: o cliente do Firebird não está em C:\\Vitrano\\Firebird\\fbclient.dll. O Backup "
                  "Vitrano foi instalado, mas os backups não serão enviados ao servidor até que o cliente de 64 "
                  "bits do Firebird 3 (ou mais novo) seja colocado nesse lugar.")
CLIENT_NOT_64 = ("Aviso: C:\\Vitrano\\Firebird\\fbclient.dll não é o cliente de 64 bits do Firebird (é de 32 "
                 "bits ou não é uma DLL do Windows). O Backup Vitrano foi instalado, mas os backups não serão "
                 "enviados ao servidor até que o cliente de 64 bits do Firebird 3 (ou mais novo) seja colocado "
                 "no lugar dele.")
# The uninstaller run in place: "_?=" last and unquoted, as NSIS reads it, whatever blanks the path
# holds (handed over word by word, Wine joins them with single spaces and no quotes).
IN_PLACE = ("_?=" + PROGRAM_FOLDER).split(" ")
# What the installer logs of the permissions it sets: by SID, as icacls reported (Wine's icacls sets
# nothing and says 0; on Windows these are the commands that lock the program's folder).
PERMISSIONS = [
    'Permissões: icacls "%s" /inheritance:r /grant:r *S-1-5-32-544:(OI)(CI)F *S-1-5-18:(OI)(CI)F '
    '*S-1-5-32-545:(OI)(CI)RX (código 0)' % PROGRAM_FOLDER]
# The folders under C:\Vitrano, each set on the folder itself (/L), never through a link.
for staging in (ROOT + "\\Backup", ROOT + "\\Backup\\Log"):
    PERMISSIONS += [
        'Permissões: icacls "%s" /setowner *S-1-5-32-544 /L (código 0)' % staging,
        'Permissões: icacls "%s" /inheritance:r /grant:r *S-1-5-32-544:(OI)(CI)F *S-1-5-18:(OI)(CI)F '
        '*S-1-5-32-545:(OI)(CI)(IO)M /L (código 0)' % staging,
        'Permissões: icacls "%s" /grant *S-1-5-32-545:(RX,W) /L (código 0)' % staging]
FIREBIRD_PERMISSIONS = [
    'Permissões: icacls "%s\\Firebird" /setowner *S-1-5-32-544 /L (código 0)' % ROOT,
    'Permissões: icacls "%s\\Firebird" /inheritance:r /grant:r *S-1-5-32-544:(OI)(CI)F *S-1-5-18:(OI)(CI)F '
    '*S-1-5-32-545:(OI)(CI)RX /L (código 0)' % ROOT]
STARTED_AS_USER = "Backup Vitrano iniciado para o usuário desta área de trabalho."
STARTS_AT_LOGON = ("Não há área de trabalho do Windows (Explorer) nesta sessão, por ser uma instalação pela conta "
                   "do sistema ou por haver outro programa no lugar dela: o Backup Vitrano inicia no próximo logon "
                   "de cada usuário que abre a área de trabalho do Windows.")
EARLIER_LAYOUT_REMOVED = "O programa de uma versão anterior foi retirado de %s (agora fica em %s)." % (
    ROOT, PROGRAM_FOLDER)
DATA_FOLDER = ROOT + "\\Dados"
CHECK_DONE = "status: Próximo backup em 01/01/2030"
TRAY = None  # icons and menus docked by Wine carry no name
NOT_ADMIN_TEXT = ("O Backup Vitrano precisa ser instalado por um administrador.\r\n\r\nExecute a instalação de novo "
                  "com uma conta de administrador (botão direito: Executar como administrador). Nada foi alterado.")

# The exit codes the installer documents.
FAILED, NOT_ADMIN, AGENT_RUNNING = 2, 3, 4


def file_version(path):
    """The file version of a Windows program's version resource (VS_FIXEDFILEINFO), as "x.y.z.w"."""
    with open(path, "rb") as f:
        data = f.read()
    at = data.find(struct.pack("<I", 0xFEEF04BD))
    if at < 0:
        return None
    most, least = struct.unpack_from("<II", data, at + 8)
    return "%d.%d.%d.%d" % (most >> 16, most & 0xFFFF, least >> 16, least & 0xFFFF)


def with_file_version(source, target, version):
    """A copy of source whose version resource says version: the earlier program of the upgrade."""
    with open(source, "rb") as f:
        data = bytearray(f.read())
    at = data.find(struct.pack("<I", 0xFEEF04BD))
    major, minor, patch = map(int, version.split("."))
    struct.pack_into("<IIII", data, at + 8, major << 16 | minor, patch << 16, major << 16 | minor, patch << 16)
    with open(target, "wb") as f:
        f.write(data)


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def tree(folder):
    """Every file under folder with its digest, and every folder, by path relative to folder."""
    found = {}
    for parent, folders, names in os.walk(folder):
        for name in folders:
            found[os.path.relpath(os.path.join(parent, name), folder) + "/"] = None
        for name in names:
            found[os.path.relpath(os.path.join(parent, name), folder)] = digest(os.path.join(parent, name))
    return found


def message_boxes(log):
    """The texts of the message boxes Wine's msgbox trace channel wrote to log."""
    texts = []
    with open(log) as f:
        for quoted in re.findall(r'trace:msgbox:MSGBOX_OnInit L"(.*)"$', f.read(), re.M):
            text = re.sub(r"\\([0-9a-f]{4})", lambda m: chr(int(m.group(1), 16)), quoted)
            texts.append(text.replace("\\r", "\r").replace("\\n", "\n").replace('\\"', '"'))
    return texts


def make_code_signing_certificate(folder):
    """A throwaway self-signed code-signing certificate: its PEM file, the PKCS#12 file with its key
    and the file holding that file's password."""
    key, certificate = os.path.join(folder, "key.pem"), os.path.join(folder, "certificate.pem")
    pkcs12, password = os.path.join(folder, "signing.p12"), os.path.join(folder, "password")
    with open(password, "w") as f:
        f.write("senha de teste\n")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", certificate,
                    "-days", "2", "-subj", "/CN=Backup Vitrano (teste)/O=Vitrano",
                    "-addext", "extendedKeyUsage=codeSigning", "-addext", "keyUsage=digitalSignature"],
                   check=True, capture_output=True, timeout=60)
    subprocess.run(["openssl", "pkcs12", "-export", "-inkey", key, "-in", certificate, "-out", pkcs12,
                    "-passout", "file:" + password], check=True, capture_output=True, timeout=60)
    return certificate, pkcs12, password


def signed_by(path, certificate):
    """Whether the file carries a valid Authenticode signature that chains to certificate."""
    result = subprocess.run(["osslsigncode", "verify", "-CAfile", certificate, "-in", path], capture_output=True,
                            text=True, timeout=60)
    return result.returncode == 0 and "Signature verification: ok" in result.stdout


def windows_path(unix_path):
    """A file of this machine as Wine's Z: drive shows it."""
    return "Z:" + os.path.abspath(unix_path).replace("/", "\\")


class Installer(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.prefix = WinePrefix(os.path.join(BUILD, "installer-wineprefix"))
        cls.addClassCleanup(cls.prefix.kill)
        cls.work = tempfile.mkdtemp(prefix="installer-", dir=BUILD)
        cls.addClassCleanup(shutil.rmtree, cls.work, ignore_errors=True)
        cls.earlier_program = os.path.join(cls.work, "BackupVitrano.exe")
        with_file_version(PROGRAM, cls.earlier_program, EARLIER_VERSION)
        cls.earlier_installer = os.path.join(cls.work, "BackupVitrano-Setup-%s.exe" % EARLIER_VERSION)
        cls.make_installer(EARLIER_VERSION, cls.earlier_program, cls.earlier_installer)
        # The current installer, giving up on a running agent after 5 seconds instead of 60.
        cls.impatient_installer = os.path.join(cls.work, "BackupVitrano-Setup-impatient.exe")
        cls.make_installer(VERSION, PROGRAM, cls.impatient_installer, "-DAGENT_END_SECONDS=5")
        cls.desktop = XDesktop()
        cls.addClassCleanup(cls.desktop.close)
        cls.desktop.start_tray()

    @staticmethod
    def make_installer(version, program, target, *defines, restore_program=RESTORE_PROGRAM):
        """An installer from the build's script; compressed with zlib, which takes a moment only."""
        subprocess.run([MAKENSIS, "-V1", "-INPUTCHARSET", "UTF8", "-XSetCompressor /FINAL zlib",
                        "-DVERSION=" + version, "-DPROGRAM=" + program, "-DRESTORE_PROGRAM=" + restore_program,
                        "-DOUTFILE=" + target] + list(defines) +
                       [SCRIPT], check=True, timeout=300)

    def setUp(self):
        # The computer as before any installation: no agent, no C:\Vitrano, no registry entries.
        self.prefix.kill()
        self.prefix.keep_session(self.desktop.env())
        self.shell = None
        self.start_shell()
        shutil.rmtree(self.prefix.unix_path(ROOT), ignore_errors=True)
        shutil.rmtree(self.prefix.unix_path(PROGRAM_FOLDER), ignore_errors=True)
        self.prefix.delete_registry(RUN_KEY, "Backup Vitrano")
        self.prefix.delete_registry(UNINSTALL_KEY)
        self.prefix.delete_registry(SESSION_MANAGER, "PendingFileRenameOperations")
        for hive in ("HKLM", "HKCU"):
            self.prefix.delete_registry(hive + "\\" + STARTUP_APPROVED, "Backup Vitrano")
        self.sandbox = make_sandbox("installer")
        self.addCleanup(remove_sandbox, self.sandbox)
        self.logs = []
        self.agents = []

    def tearDown(self):
        self.prefix.kill()
        self.stop_shell()
        os.makedirs(ARTIFACTS, exist_ok=True)
        name = self.id().split(".")[-1]
        for index, agent in enumerate(self.agents):
            agent.stop()
            shutil.copy(agent.log_path, os.path.join(ARTIFACTS, "%s-agent-%d.log" % (name, index)))
        for index, log in enumerate(self.logs):
            shutil.copy(log, os.path.join(ARTIFACTS, "%s-installer-%d.log" % (name, index)))

    # ---- the shop and the programs -------------------------------------------------------

    def start_shell(self):
        """The signed-in user's Explorer, as the installer finds it: the desktop's shell window."""
        self.shell = subprocess.Popen([WINE, DESKTOP_SHELL],
                                      env=self.agent_env(), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                      text=True)
        self.assertEqual(self.shell.stdout.readline().strip(), "shell ready")

    def stop_shell(self):
        if self.shell:
            self.shell.stdin.close()
            self.shell.wait(30)
            self.shell.stdout.close()
            self.shell = None

    def agent_env(self, extra=None):
        """What the agent needs on this machine: the desktop, and the CRM and FTP hosts on 127.0.0.1.
        The installer hands its own environment to the agent it starts."""
        env = self.prefix.env(self.desktop.env({"VITRANO_ROOT": "", "VITRANO_CRM_HOST": "127.0.0.1",
                                                "VITRANO_FTP_HOST": "127.0.0.1", "VITRANO_FTP_PORT": "2121"}))
        env.update(extra or {})
        return env

    def make_shop(self, scale=0.005):
        """C:\\Vitrano as the point of sale leaves it: the data folder (next backup in 2030) and ads.ini
        beside the agent naming it."""
        data = self.prefix.unix_path(DATA_FOLDER)
        shop.make_data_folder(data, BUILD, "Mercado Vitrano", "12.345.678/0001-90", "01/01/2030", scale=scale,
                              tool=self.prefix.command(os.path.join(BUILD, "make-store-table.exe")))
        with open(self.prefix.unix_path(ROOT + "\\ads.ini"), "w", encoding="cp1252", newline="\r\n") as f:
            f.write("[Databases]\nVITRANO=%s;A\n" % DATA_FOLDER)
        return data

    def install(self, installer, *arguments, wrapper=()):
        """Runs an installer to its end; returns its exit code and the log of its output, which is
        also where the agent it starts writes."""
        log = os.path.join(self.sandbox, "installer-%d.log" % len(self.logs))
        self.logs.append(log)
        with open(log, "w") as output:
            result = subprocess.run([WINE] + list(wrapper) + [installer] + list(arguments),
                                    env=self.agent_env(), stdout=output, stderr=subprocess.STDOUT,
                                    timeout=300)
        return result.returncode, log

    def start_agent(self, program=AGENT):
        """The installed agent, started here (as Windows starts it at logon) to learn its exit code."""
        agent = Agent(self.desktop, program, self.sandbox, self.agent_env(), wrapper=[WINE])
        self.agents.append(agent)
        return agent

    def agents_running(self, program=AGENT):
        return self.prefix.processes(program)

    def wait_for_line(self, log, line, timeout=60):
        def seen():
            with open(log) as f:
                return line in f.read()
        try:
            wait_until(seen, timeout=timeout, what=repr(line))
        except AssertionError:
            with open(log) as f:
                raise AssertionError("%r never came; the log:\n%s" % (line, f.read())) from None

    def assert_started_agent(self, log, earlier_pids=()):
        """A new agent runs, one only, and its scheduler checks the shop."""
        pids = wait_until(lambda: [p for p in self.agents_running() if p not in earlier_pids], timeout=30,
                          what="the agent to start")
        self.wait_for_line(log, CHECK_DONE)
        self.assertEqual(len(self.agents_running()), 1)
        return pids[0]

    def installed(self, path=AGENT):
        return self.prefix.unix_path(path)

    # ---- the cases -----------------------------------------------------------------------

    def setup_log(self):
        """The installer's own log lines; none when it wrote none."""
        path = self.installed(SETUP_LOG)
        if not os.path.exists(path):
            return []
        with open(path, encoding="utf-16") as f:
            return [line.split(" ", 2)[2] for line in f.read().splitlines()]

    def agent_logs(self):
        """What the agents' own logs (one per user) say."""
        folder = self.installed(ROOT + "\\Backup\\Log")
        text = ""
        for name in os.listdir(folder) if os.path.isdir(folder) else []:
            if name.startswith("BackupVitrano-"):
                with open(os.path.join(folder, name), encoding="utf-8", errors="replace") as f:
                    text += f.read()
        return text

    def setup_warnings(self):
        return [line for line in self.setup_log() if line.startswith("Aviso:")]

    def test_a_silent_install_puts_the_agent_in_place_starts_it_with_windows_and_starts_it_now(self):
        self.make_shop()
        # Switched off in Task Manager before: a reinstall starts it with Windows again.
        for hive in ("HKLM", "HKCU"):
            self.prefix.set_registry(hive + "\\" + STARTUP_APPROVED, "Backup Vitrano", "REG_BINARY", SWITCHED_OFF)
        code, log = self.install(INSTALLER, "/S")
        self.assertEqual(code, 0)

        self.assertEqual(digest(self.installed()), digest(PROGRAM))
        self.assertEqual(file_version(self.installed()), VERSION + ".0")
        self.assertTrue(os.path.isfile(self.installed(UNINSTALLER)))
        self.assertEqual(digest(self.installed(RESTORE)), digest(RESTORE_PROGRAM))
        self.assertTrue(os.path.isdir(self.installed(ROOT + "\\Backup")))
        self.assertEqual(self.prefix.registry_values(RUN_KEY).get("Backup Vitrano"), '"%s"' % AGENT)
        entry = self.prefix.registry_values(UNINSTALL_KEY)
        sizes = sum(os.path.getsize(self.installed(path)) for path in (AGENT, UNINSTALLER, RESTORE))
        self.assertEqual(entry, {
            "DisplayName": "Backup Vitrano",
            "DisplayVersion": VERSION,
            "Publisher": "Vitrano",
            "DisplayIcon": AGENT + ",0",
            "InstallLocation": PROGRAM_FOLDER,
            "UninstallString": '"%s"' % UNINSTALLER,
            "QuietUninstallString": '"%s" /S' % UNINSTALLER,
            "NoModify": 1,
            "NoRepair": 1,
            "EstimatedSize": entry["EstimatedSize"],
        })
        self.assertAlmostEqual(entry["EstimatedSize"], sizes / 1024, delta=2)
        for hive in ("HKLM", "HKCU"):
            self.assertNotIn("Backup Vitrano", self.prefix.registry_values(hive + "\\" + STARTUP_APPROVED) or {})
        self.assertEqual(self.setup_log(), PERMISSIONS + [CLIENT_MISSING, STARTED_AS_USER],
                         "no Firebird client in this shop")
        self.assert_started_agent(log)

    def test_a_signed_build_signs_the_programs_the_installer_and_the_uninstaller_it_writes(self):
        # As the Windows build does when it is given a certificate: each program signed once built,
        # the installer and its uninstaller by makensis.
        keys = tempfile.mkdtemp(dir=self.sandbox)
        certificate, pkcs12, password = make_code_signing_certificate(keys)
        signed = []
        for program in (PROGRAM, RESTORE_PROGRAM):
            signed.append(os.path.join(keys, os.path.basename(program)))
            shutil.copy(program, signed[-1])
            subprocess.run([SIGN_TOOL, pkcs12, password, "", signed[-1]], check=True, timeout=60)
        installer = os.path.join(keys, "BackupVitrano-Setup.exe")
        self.make_installer(VERSION, signed[0], installer, "-DSIGN_TOOL=" + SIGN_TOOL, "-DSIGN_PKCS12=" + pkcs12,
                            "-DSIGN_PASSWORD_FILE=" + password, restore_program=signed[1])
        self.assertTrue(signed_by(installer, certificate))
        self.assertFalse(signed_by(INSTALLER, certificate), "a build without a certificate signs nothing")

        code, _ = self.install(installer, "/S")
        self.assertEqual(code, 0)
        for path in (AGENT, RESTORE, UNINSTALLER):
            self.assertTrue(signed_by(self.installed(path), certificate), path)

    def test_without_a_desktop_shell_the_agent_is_left_for_the_next_logon(self):
        # As a deployment tool running as the system account, in a session without a desktop, or an
        # installer that must not start the agent with its own administrator token.
        self.make_shop()
        self.stop_shell()
        code, _ = self.install(INSTALLER, "/S")
        self.assertEqual(code, 0)
        self.assertEqual(self.agents_running(), [])
        self.assertEqual(self.setup_log()[-1], STARTS_AT_LOGON)
        self.assertEqual(self.prefix.registry_values(RUN_KEY).get("Backup Vitrano"), '"%s"' % AGENT)

    def test_a_firebird_client_that_is_not_the_64_bit_dll_is_warned_of_and_the_install_goes_on(self):
        cases = [("the 64-bit client", os.path.join(BUILD, "crm", "tests", "old-firebird-client.dll"), []),
                 ("a 32-bit client", os.path.join(BUILD, "crm", "tests", "thirty-two-bit-client.dll"),
                  [CLIENT_NOT_64]),
                 ("a 64-bit program, not a DLL", PROGRAM, [CLIENT_NOT_64]),
                 ("a text file", None, [CLIENT_NOT_64])]
        self.make_shop()
        for name, client, warnings in cases:
            with self.subTest(name):
                if os.path.exists(self.installed(SETUP_LOG)):
                    os.remove(self.installed(SETUP_LOG))
                target = self.installed(FIREBIRD_CLIENT)
                os.makedirs(os.path.dirname(target), exist_ok=True)
                if client:
                    shutil.copy(client, target)
                else:
                    with open(target, "w") as f:
                        f.write("MZ not a program")
                code, _ = self.install(INSTALLER, "/S")
                self.assertEqual(code, 0)
                self.assertEqual(self.setup_warnings(), warnings)
                self.assertEqual([line for line in self.setup_log() if "Firebird" in line and "icacls" in line],
                                 FIREBIRD_PERMISSIONS, "only administrators may change the client")
                self.assertEqual(digest(self.installed()), digest(PROGRAM))

    def test_a_link_in_place_of_the_staging_folder_is_never_followed(self):
        # A cashier's link from C:\Vitrano\Backup to the program's folder: were it followed, the
        # installer would give every user the right to change the program that starts for everyone.
        # On Windows the link itself is removed and a real folder made; Wine acts on a link's target
        # whatever it is asked, so here the link stays and the installation stops, the program's
        # folder as it was and the earlier agent started again.
        self.make_shop()
        code, log = self.install(INSTALLER, "/S")
        self.assertEqual(code, 0)
        earlier = self.assert_started_agent(log)
        staging = self.installed(ROOT + "\\Backup")
        shutil.rmtree(staging)
        os.symlink(self.installed(PROGRAM_FOLDER), staging)
        programs = (AGENT, UNINSTALLER, RESTORE)
        before = [digest(self.installed(path)) for path in programs]
        os.remove(self.installed(SETUP_LOG))

        code, log = self.install(INSTALLER, "/S")
        self.assertEqual(code, FAILED)
        lines = self.setup_log()
        self.assertIn("Não foi possível remover o atalho (link) que está no lugar da pasta %s\\Backup." % ROOT, lines)
        self.assertEqual([line for line in lines if "icacls" in line and "Vitrano\\Backup" in line], [],
                         "no rights set through the link")
        self.assertTrue([line for line in lines if line.startswith("Não foi possível preparar as pastas")], lines)
        self.assertEqual([digest(self.installed(path)) for path in programs], before)
        self.assertTrue(os.path.islink(staging))
        self.assert_started_agent(log, earlier_pids=[earlier])

    def test_an_upgrade_ends_a_running_backup_cleanly_and_starts_the_new_program(self):
        data = self.make_shop(scale=0.2)
        code, log = self.install(self.earlier_installer, "/S")
        self.assertEqual(code, 0)
        self.assertEqual(self.prefix.registry_values(UNINSTALL_KEY)["DisplayVersion"], EARLIER_VERSION)
        self.assertEqual(file_version(self.installed()), EARLIER_VERSION + ".0")
        started = self.assert_started_agent(log)
        # The agent the installer started is ended from its tray menu and started again here, so that
        # its exit code can be seen.
        shop.end_agent(self.desktop, LoggedAgent(log, lambda: started in self.agents_running()), title=TRAY)
        with open(os.path.join(data, "CadLojas.adt"), "rb") as f:
            store_table = f.read()
        agent = self.start_agent()
        wait_until(lambda: self.desktop.tray_icons(TRAY), what="the tray icon")
        shop.force_backup(self.desktop, agent, title=TRAY)
        wait_until(lambda: "status: Compactando tabelas" in agent.output(), timeout=60, what="the archiving")

        code, log = self.install(INSTALLER, "/S")
        self.assertEqual(code, 0)
        self.assertEqual(agent.wait(10), 0, agent.output())
        output = agent.output()
        self.assertNotIn("Compactando arquivos XML", output, "the run stopped before its next stage")
        self.assertNotIn("Subindo backup", output)
        self.assertNotIn("message box:", output)
        self.assertEqual([line.partition(" balloon: ")[2] for line in output.splitlines() if " balloon: " in line],
                         ["Iniciando backup Sistema Vitrano"], "no notice of a backup done, or failed")
        # The run stopped in its first stage: no archive at all, finished or half-written.
        staging = self.installed(ROOT + "\\Backup")
        self.assertEqual([n for n in os.listdir(staging) if ".zip" in n.lower()], [])
        self.assertEqual([n for n in os.listdir(data) if n.upper().startswith("BACKUP_")], [])
        with open(os.path.join(data, "CadLojas.adt"), "rb") as f:
            self.assertEqual(f.read(), store_table, "the next backup date stays as it was")

        self.assertEqual(digest(self.installed()), digest(PROGRAM))
        self.assertEqual(file_version(self.installed()), VERSION + ".0")
        self.assertEqual(self.prefix.registry_values(UNINSTALL_KEY)["DisplayVersion"], VERSION)
        self.assertFalse(os.path.exists(self.installed(AGENT + ".old")))
        self.assert_started_agent(log, earlier_pids=[agent.pid])

    def test_an_upgrade_that_cannot_write_the_program_leaves_the_earlier_one_working(self):
        self.make_shop()
        code, log = self.install(self.earlier_installer, "/S")
        self.assertEqual(code, 0)
        earlier = self.assert_started_agent(log)
        # Where the new program is written first, something that cannot be overwritten.
        blocker = self.installed(AGENT + ".new")
        os.makedirs(blocker)
        with open(os.path.join(blocker, "keep"), "w") as f:
            f.write("in the way")

        code, log = self.install(INSTALLER, "/S")
        self.assertEqual(code, FAILED)
        self.assertEqual(digest(self.installed()), digest(self.earlier_program))
        self.assertEqual(self.prefix.registry_values(UNINSTALL_KEY)["DisplayVersion"], EARLIER_VERSION)
        self.assertNotIn(earlier, self.agents_running(), "the earlier agent was ended for the upgrade")
        self.assert_started_agent(log)  # and started again

    def test_a_program_of_the_earlier_layout_is_ended_and_taken_out_of_the_point_of_sales_folder(self):
        self.make_shop()
        # As an earlier version left it: the program and its uninstaller in C:\Vitrano itself, where any
        # user could replace them, started with Windows from there and running.
        for path in EARLIER_LAYOUT:
            shutil.copy(self.earlier_program, self.installed(path))
        self.prefix.set_registry(RUN_KEY, "Backup Vitrano", "REG_SZ", '"%s"' % EARLIER_LAYOUT[0])
        earlier = self.start_agent(EARLIER_LAYOUT[0])
        self.wait_for_line(earlier.log_path, CHECK_DONE)

        code, log = self.install(INSTALLER, "/S")
        self.assertEqual(code, 0)
        self.assertEqual(earlier.wait(10), 0, earlier.output())
        for path in EARLIER_LAYOUT:
            self.assertFalse(os.path.exists(self.installed(path)), path)
        self.assertEqual(self.prefix.registry_values(RUN_KEY).get("Backup Vitrano"), '"%s"' % AGENT)
        self.assertIn(EARLIER_LAYOUT_REMOVED, self.setup_log())
        self.assertEqual(digest(self.installed()), digest(PROGRAM))
        self.assert_started_agent(log)

    def test_an_upgrade_ends_the_agents_of_other_sessions_and_they_start_the_new_program(self):
        self.make_shop()
        self.stop_shell()  # the installers start no agent here: what runs afterwards started itself
        code, _ = self.install(self.earlier_installer, "/S")
        self.assertEqual(code, 0)
        # Another user's session, which no window search of the installer reaches: an agent on a Wine
        # desktop of its own (one Wine session holds both desktops).
        other_log = os.path.join(self.sandbox, "other-session.log")
        with open(other_log, "w") as output:
            other = subprocess.Popen([WINE, "explorer", "/desktop=OutraSessao,640x480", AGENT], env=self.agent_env(),
                                     stdout=output, stderr=subprocess.STDOUT)
        self.addCleanup(other.wait, 60)
        earlier = wait_until(self.agents_running, timeout=30, what="the other session's agent")[0]
        wait_until(lambda: CHECK_DONE in self.agent_logs(), timeout=60, what="the other session's agent's check")

        code, log = self.install(INSTALLER, "/S")
        self.assertEqual(code, 0)
        self.assertNotIn(earlier, self.agents_running(), "ended before the installer finished")
        self.assertEqual(self.setup_log()[-1], STARTS_AT_LOGON)
        # It ended as at the session's end and started the new program, which carries on.
        started = wait_until(self.agents_running, timeout=30, what="the new program")
        self.assertEqual(len(started), 1)
        self.assertEqual(sorted(os.listdir(self.installed(PROGRAM_FOLDER))),
                         ["BackupVitrano-Desinstalar.exe", "BackupVitrano.exe", "Instalacao.log", "vitrano-restaurar.exe"],
                         "the earlier program deleted")
        self.assertEqual(digest(self.installed()), digest(PROGRAM))

        # Removal ends it the same way, with no program left to start.
        code, _ = self.install(UNINSTALLER, "/S", *IN_PLACE)
        self.assertEqual(code, 0)
        wait_until(lambda: not self.agents_running(), timeout=30, what="the agent to end")

    def test_each_upgrade_puts_the_replaced_program_under_a_name_of_its_own(self):
        self.make_shop()
        code, log = self.install(self.earlier_installer, "/S")
        self.assertEqual(code, 0)
        self.assert_started_agent(log)
        # A replaced program still run by an agent in another session waits for the restart to be
        # deleted, and so cannot be replaced: a folder of the name one fixed name would take stands in.
        held = self.installed(AGENT + ".old")
        os.makedirs(held)
        with open(os.path.join(held, "in use"), "w") as f:
            f.write("until the restart")

        for _ in range(2):
            code, log = self.install(INSTALLER, "/S")
            self.assertEqual(code, 0)
            self.assertEqual(digest(self.installed()), digest(PROGRAM))
            self.assert_started_agent(log)
        # The replaced programs not in use are gone at once; nothing else is left behind.
        self.assertEqual(sorted(os.listdir(self.installed(PROGRAM_FOLDER))),
                         ["BackupVitrano-Desinstalar.exe", "BackupVitrano.exe", "BackupVitrano.exe.old",
                          "Instalacao.log", "vitrano-restaurar.exe"])

    def test_an_agent_that_does_not_end_in_time_is_left_running_and_nothing_changes(self):
        self.make_shop()
        code, log = self.install(self.earlier_installer, "/S")
        self.assertEqual(code, 0)
        agent = self.assert_started_agent(log)
        before = [tree(self.installed(ROOT)), tree(self.installed(PROGRAM_FOLDER))]
        os.kill(agent, signal.SIGSTOP)  # as an agent stuck in a call that does not return
        try:
            code, _ = self.install(self.impatient_installer, "/S")
            self.assertEqual(code, AGENT_RUNNING)
            self.assertEqual(self.agents_running(), [agent], "never killed")
        finally:
            os.kill(agent, signal.SIGCONT)
        self.assertEqual([tree(self.installed(ROOT)), tree(self.installed(PROGRAM_FOLDER))], before)
        self.assertEqual(self.prefix.registry_values(UNINSTALL_KEY)["DisplayVersion"], EARLIER_VERSION)

    def test_a_silent_removal_takes_the_agent_away_and_leaves_the_shops_files(self):
        self.make_shop()
        code, log = self.install(INSTALLER, "/S")
        self.assertEqual(code, 0)
        self.assert_started_agent(log)
        staging = self.installed(ROOT + "\\Backup")
        with open(os.path.join(staging, "BACKUP_Vitrano_01012030_MercadoVitrano.zip"), "wb") as f:
            f.write(os.urandom(4096))
        client = self.installed(ROOT + "\\Firebird\\fbclient.dll")
        os.makedirs(os.path.dirname(client))
        with open(client, "wb") as f:
            f.write(os.urandom(2048))
        shops = tree(self.installed(ROOT))

        # As "Apps and features" and deployment tools do: the entry's quiet command. The uninstaller
        # hands over to a copy of itself in TEMP and ends at once.
        quiet = self.prefix.registry_values(UNINSTALL_KEY)["QuietUninstallString"]
        program, _, arguments = quiet.partition('" ')
        code, log = self.install(program.strip('"'), *arguments.split())
        self.assertEqual(code, 0)
        wait_until(lambda: not os.path.exists(self.installed(UNINSTALLER)), timeout=60, what="the removal")
        wait_until(lambda: not self.agents_running(), timeout=10, what="the agent to end")
        self.assertIsNone(self.prefix.registry_values(UNINSTALL_KEY))
        self.assertNotIn("Backup Vitrano", self.prefix.registry_values(RUN_KEY))
        self.assertEqual(tree(self.installed(ROOT)), shops)
        self.assertFalse(os.path.exists(self.installed(PROGRAM_FOLDER)))

    def test_a_removal_run_in_place_waits_reports_and_leaves_only_itself_for_the_restart(self):
        code, log = self.install(INSTALLER, "/S")  # no ads.ini: the agent waits with an error box open
        self.assertEqual(code, 0)
        self.wait_for_line(log, "message box: ")
        wait_until(self.agents_running, what="the agent")

        code, _ = self.install(UNINSTALLER, "/S", *IN_PLACE)
        self.assertEqual(code, 0)
        self.assertEqual(self.agents_running(), [])
        self.assertIsNone(self.prefix.registry_values(UNINSTALL_KEY))
        self.assertNotIn("Backup Vitrano", self.prefix.registry_values(RUN_KEY))
        # The uninstaller cannot delete itself while it runs: Windows deletes it at the next restart.
        # The agent's log, kept for support staff, stays in the staging folder with it.
        self.assertEqual(os.listdir(self.installed(PROGRAM_FOLDER)), ["BackupVitrano-Desinstalar.exe"])
        self.assertEqual(os.listdir(self.installed(ROOT)), ["Backup"])
        self.assertIn("Log", os.listdir(os.path.join(self.installed(ROOT), "Backup")))
        pending = self.prefix.registry_values(SESSION_MANAGER).get("PendingFileRenameOperations", "")
        self.assertIn(UNINSTALLER, pending)

    def test_without_administrator_rights_the_installer_says_so_and_changes_nothing(self):
        self.make_shop()
        before = tree(self.installed(ROOT))
        runner = windows_path(STANDARD_USER)

        code, _ = self.install(windows_path(INSTALLER), "/S", wrapper=[runner])
        self.assertEqual(code, NOT_ADMIN)
        self.assert_nothing_installed(before)

        # Interactive: the message box (its text read from Wine's message box trace), then OK.
        code, log = self.install_clicking_ok(runner)
        self.assertEqual(code, NOT_ADMIN)
        self.assertEqual(message_boxes(log), [NOT_ADMIN_TEXT])
        self.assert_nothing_installed(before)

    def test_without_administrator_rights_the_uninstaller_removes_nothing(self):
        self.make_shop()
        code, log = self.install(INSTALLER, "/S")
        self.assertEqual(code, 0)
        agent = self.assert_started_agent(log)
        before = [tree(self.installed(ROOT)), tree(self.installed(PROGRAM_FOLDER))]

        code, _ = self.install(UNINSTALLER, "/S", *IN_PLACE, wrapper=[windows_path(STANDARD_USER)])
        self.assertEqual(code, NOT_ADMIN)
        self.assertEqual([tree(self.installed(ROOT)), tree(self.installed(PROGRAM_FOLDER))], before)
        self.assertEqual(self.prefix.registry_values(UNINSTALL_KEY)["DisplayVersion"], VERSION)
        self.assertIn("Backup Vitrano", self.prefix.registry_values(RUN_KEY))
        self.assertEqual(self.agents_running(), [agent], "the agent carries on")

    def assert_nothing_installed(self, before):
        self.assertEqual(tree(self.installed(ROOT)), before)
        self.assertFalse(os.path.exists(self.installed(PROGRAM_FOLDER)))
        self.assertIsNone(self.prefix.registry_values(UNINSTALL_KEY))
        self.assertNotIn("Backup Vitrano", self.prefix.registry_values(RUN_KEY) or {})
        self.assertEqual(self.agents_running(), [])

    def install_clicking_ok(self, runner):
        log = os.path.join(self.sandbox, "installer-%d.log" % len(self.logs))
        self.logs.append(log)
        with open(log, "w") as output:
            installer = subprocess.Popen([WINE, runner, windows_path(INSTALLER)],
                                         env=self.agent_env({"WINEDEBUG": "-all,+msgbox"}), stdout=output,
                                         stderr=subprocess.STDOUT)
        try:
            self.wait_for_line(log, "trace:msgbox:")
            caption = "Instalação do Backup Vitrano %s" % VERSION
            box = wait_until(lambda: self.desktop.visible_windows(title=caption), what="the message box")[0]
            self.desktop.screenshot(os.path.join(ARTIFACTS, "installer-not-admin.png"))
            _, x, y, w, h = box
            self.desktop.click(x + w // 2, y + h - 21)  # OK, centred at the foot of Wine's box
            return installer.wait(30), log
        finally:
            if installer.poll() is None:
                installer.kill()
                installer.wait()


class LoggedAgent:
    """An agent started by the installer, as shop.py's tray helpers see an agent: its output is in
    the installer's log."""

    def __init__(self, log, alive):
        self.log = log
        self.alive = alive

    def output(self):
        with open(self.log) as f:
            return f.read()


if __name__ == "__main__":
    unittest.main(verbosity=2)
