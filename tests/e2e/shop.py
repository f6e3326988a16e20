"""A shop around the agent, on this machine: a data folder with its store table, tables and XML
receipts, the ads.ini alias, the CRM rows in the private Firebird server and a local FTP server.

Shared by the end-to-end tests and the demo. Every process started here is stopped here, by PID.
"""
import glob
import io
import os
import re
import subprocess
import zipfile

from desktop import AGENT_TITLE, stop_process, wait_until

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PYTHON = "/usr/bin/python3"
FTP_USER = "zelmarsys"
FTP_PASSWORD = "72#m5Tqa"
CRM_PASSWORD = "tqvznh41"
SYSTEM_FBCLIENT = "/usr/lib/x86_64-linux-gnu/libfbclient.so.2"


def run(command, **kwargs):
    result = subprocess.run(command, capture_output=True, text=True, timeout=120, **kwargs)
    if result.returncode != 0:
        raise RuntimeError("%s failed (%d):\n%s%s" % (command[0], result.returncode, result.stdout, result.stderr))
    return result.stdout


def make_data_folder(folder, build, company, tax_id, next_backup, scale=0.005, receipts=20, tool=None):
    """The shop's data folder: the synthetic tables, Cep tables and receipts, and a CadLojas.adt
    naming the company, its CNPJ and the next backup date ("dd/MM/yyyy" or ""). tool: the command
    that runs make-store-table, when not the build's own program."""
    run([PYTHON, os.path.join(SOURCE, "bench", "make-dataset.py"), "--out", folder, "--scale", str(scale),
         "--xml", str(receipts)])
    store_table = os.path.join(folder, "CadLojas.adt")
    os.remove(store_table)
    run((tool or [os.path.join(build, "make-store-table")]) + ["--company", company, "--tax-id", tax_id,
                                                                "--next-backup", next_backup, store_table])


def write_ads_ini(folder, data_folder):
    """ads.ini with the VITRANO alias naming data_folder; the agent finds it through adsini_path."""
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "ads.ini"), "w") as f:
        f.write("[Databases]\nVITRANO=%s;A\n" % data_folder)
    return {"adsini_path": folder}


def store_record(build, data_folder):
    """The store table's active rows as adt-dump prints them."""
    return run([os.path.join(build, "adt-dump"), os.path.join(data_folder, "CadLojas.adt")])


def install_firebird_client(root):
    """The agent loads the client library from one fixed place under its installation root."""
    target = os.path.join(root, "Firebird", "lib", "libfbclient.so.2")
    os.makedirs(os.path.dirname(target), exist_ok=True)
    if not os.path.lexists(target):
        os.symlink(SYSTEM_FBCLIENT, target)


def isql(script, database=None):
    command = ["isql-fb", "-q", "-bail", "-ch", "UTF8", "-user", "SYSDBA", "-password", CRM_PASSWORD]
    if database:
        command.append(database)
    result = subprocess.run(command, input=script, capture_output=True, text=True, timeout=60)
    if result.returncode != 0:
        raise RuntimeError("isql-fb failed:\n%s%s\nscript:\n%s" % (result.stdout, result.stderr, script))
    return result.stdout


def load_crm(customers):
    """The CRM database of the private Firebird server on 127.0.0.1 (alias "crm", which is also the
    path the agent asks for), created when missing, with customers as (code, tax id, caminhobkp)."""
    database = "127.0.0.1:crm"
    try:
        isql("SELECT 1 FROM RDB$DATABASE;", database)
    except RuntimeError:
        isql("CREATE DATABASE '%s' USER 'SYSDBA' PASSWORD '%s' DEFAULT CHARACTER SET LATIN1;" % (database, CRM_PASSWORD))
    rows = "".join("INSERT INTO cadclientes VALUES (%d, 'Cliente %d', '%s');\n"
                   "INSERT INTO cadclientesapp VALUES (%d, %d, '%s');\n" % (code, code, tax_id, code, code, folder)
                   for code, tax_id, folder in customers)
    isql("RECREATE TABLE cadclientesapp (codapp INTEGER, codcliente INTEGER, caminhobkp VARCHAR(60));\n"
         "RECREATE TABLE cadclientes (codcliente INTEGER, nome VARCHAR(60), cpfcnpj VARCHAR(20));\n"
         "COMMIT;\n" + rows + "COMMIT;\n", database)


class FtpServer:
    """tools/ftp-server.py on 127.0.0.1, serving home to the agent's FTP user."""

    def __init__(self, home, log_path, folders=(), refuse_stor=False, options=()):
        """folders: the shops' remote folders, made under home as the hosting has them; options: more
        of the server's switches ("--refuse-rename", "--upload-rate", "20000")."""
        self.home = home
        for folder in folders:
            os.makedirs(os.path.join(home, folder), exist_ok=True)
        os.makedirs(home, exist_ok=True)
        command = [PYTHON, os.path.join(SOURCE, "tools", "ftp-server.py"), "--port", "0", "--user", FTP_USER,
                   "--password", FTP_PASSWORD, "--home", home, "--verbose"]
        if refuse_stor:
            command.append("--refuse-stor")
        command += list(options)
        self.log = open(log_path, "a")
        self.process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=self.log, text=True)
        line = self.process.stdout.readline().split()
        if len(line) != 2 or line[0] != "READY":
            stop_process(self.process)
            raise RuntimeError("the FTP server did not start; see " + log_path)
        self.port = int(line[1])

    def agent_env(self):
        return {"VITRANO_FTP_HOST": "127.0.0.1", "VITRANO_FTP_PORT": str(self.port)}

    def files(self):
        """Every file under home, relative to it."""
        found = []
        for folder, _, names in os.walk(self.home):
            found += [os.path.relpath(os.path.join(folder, name), self.home) for name in names]
        return sorted(found)

    def stop(self):
        stop_process(self.process)
        self.process.stdout.close()
        self.log.close()


def choose(desktop, agent, index, effect, what, title=AGENT_TITLE):
    """Chooses the index-th tray menu item, once, and waits until effect() holds."""
    desktop.choose_tray_menu_item(index, title=title)
    try:
        wait_until(effect, timeout=30, what=what)
    except AssertionError as timed_out:
        raise AssertionError("%s; the agent showed:\n%s" % (timed_out, agent.output())) from None


def force_backup(desktop, agent, title=AGENT_TITLE):
    """"Forçar Backup Agora", once the backup has started."""
    choose(desktop, agent, 0, lambda: "balloon: Iniciando backup" in agent.output(), "the forced backup to start",
           title=title)


def end_agent(desktop, agent, title=AGENT_TITLE):
    """"Finalizar Backup Vitrano", once the agent has ended."""
    choose(desktop, agent, 1, lambda: not agent.alive(), "the agent to end", title=title)


def agent_log_path(root):
    """The agent's log file of this user under its installation root (a Unix path); None before
    the agent wrote one. Each user has a file of their own: BackupVitrano-<user>.log."""
    paths = glob.glob(os.path.join(root, "Backup", "Log", "BackupVitrano-*.log"))
    paths = [path for path in paths if not re.search(r"\.\d+\.log$", path)]
    assert len(paths) <= 1, paths
    return paths[0] if paths else None


def agent_log(root):
    """The text of the agent's log file under its installation root (a Unix path)."""
    path = agent_log_path(root)
    if not path:
        return ""
    with open(path, encoding="utf-8") as f:
        return f.read()


def crm_env():
    return {"VITRANO_CRM_HOST": "127.0.0.1", "VITRANO_CRM_PORT": "3050"}


def zip_entries(path_or_file):
    """(name, method, size) of every entry of a zip archive."""
    with zipfile.ZipFile(path_or_file) as archive:
        return [(i.filename, i.compress_type, i.file_size) for i in archive.infolist()]


def describe_archive(path, shown=8):
    """The archive's entries and the first entries of the archives inside it, as lines of text."""
    lines = []
    with zipfile.ZipFile(path) as archive:
        for info in archive.infolist():
            lines.append("  %-40s %10d bytes  %s" % (info.filename, info.file_size,
                                                      "stored" if info.compress_type == 0 else "deflated"))
            if info.filename.lower().endswith(".zip"):
                with zipfile.ZipFile(io.BytesIO(archive.read(info))) as nested:
                    entries = nested.infolist()
                    for entry in entries[:shown]:
                        lines.append("      %-36s %10d -> %10d bytes" % (entry.filename, entry.file_size,
                                                                        entry.compress_size))
                    if len(entries) > shown:
                        lines.append("      ... and %d more entries" % (len(entries) - shown))
    return "\n".join(lines)


FAKETIME_LIBRARY = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1"


def faked_clock(start):
    """A wrapper that runs the agent with the wall clock starting at start ("yyyy-mm-dd HH:MM:SS") and
    going on from there; the monotonic clock behind the toolkit's timers stays real. The library is
    preloaded directly: the faketime command shares its clock through a semaphore named after its
    process id, and one left by an agent that was stopped makes a later start with that id fail."""
    return ["env", "FAKETIME_DONT_FAKE_MONOTONIC=1", "LD_PRELOAD=" + FAKETIME_LIBRARY, "FAKETIME=@" + start]


# The shop the end-to-end tests back up: its store record and CRM row, its archive of the day its
# record names, and what the agent shows of a run.
COMPANY = "Mercado Bom Preço Ltda"
TAX_ID = "12.345.678/0001-90"
REMOTE_FOLDER = "lojas/mercado-bom-preco"
ARCHIVE = "BACKUP_Vitrano_10122026_MercadoBomPreçoLtda.zip"
SUCCESS = "balloon: Backup Sistema Vitrano realizado com sucesso"
FAILURE = "balloon: Ocorreu uma falha no backup. Será feito outra tentativa em instantes."
UPLOADING = "status: Subindo backup para o hosting..."
# 16:00 of that day: the backup is due at once.
DUE = faked_clock("2026-12-10 16:00:05")
