"""The whole agent, end to end: the real binary on a private X11 desktop with a tray host, a real
data folder, the CRM rows in the private Firebird server, a local FTP server, and a faked clock."""
import io
import os
import random
import re
import subprocess
import sys
import time
import unittest
import zipfile

sys.path.insert(0, os.path.dirname(__file__))
import shop  # noqa: E402
from shop import ARCHIVE, COMPANY, FAILURE, REMOTE_FOLDER, SUCCESS, TAX_ID, UPLOADING  # noqa: E402
from desktop import Agent, XDesktop, make_sandbox, remove_sandbox, wait_until  # noqa: E402

BINARY = os.environ["VITRANO_AGENT_BINARY"]
BUILD = os.path.dirname(BINARY)
ARTIFACTS = os.environ.get("VITRANO_TEST_ARTIFACTS", "/tmp")

NO_CONNECTION = "status: Sem conexão com a internet. Aguardando nova tentativa..."
CEP_NAMES = ("Cep_SP.ADT", "Cep_SP.adi")


def without_default_route(wrapper):
    """Runs the agent in a network namespace of its own with only loopback up."""
    return ["unshare", "-n", "sh", "-c", 'ip link set lo up && exec "$@"', "sh"] + wrapper


class Backup(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        shop.load_crm([(7, TAX_ID, REMOTE_FOLDER), (8, "99.999.999/0001-99", "outra-loja")])

    def setUp(self):
        self.sandbox = make_sandbox("backup")
        self.addCleanup(remove_sandbox, self.sandbox)
        self.root = os.path.join(self.sandbox, "root")
        self.data = os.path.join(self.sandbox, "Loja", "Dados")
        self.staging = os.path.join(self.root, "Backup")
        shop.install_firebird_client(self.root)
        shop.make_data_folder(self.data, BUILD, COMPANY, TAX_ID, "10/12/2026")
        with open(os.path.join(self.data, "CadLojas.adt"), "rb") as f:
            self.store_table_before = f.read()
        self.desktop = XDesktop()
        self.addCleanup(self.desktop.close)
        self.desktop.start_tray()
        self.agent = None

    def tearDown(self):
        if self.agent:
            self.agent.stop()
            os.makedirs(ARTIFACTS, exist_ok=True)
            with open(os.path.join(ARTIFACTS, self.id().split(".")[-1] + ".log"), "w") as f:
                f.write(self.agent.output())

    def start(self, ftp, wrapper):
        env = shop.write_ads_ini(os.path.join(self.sandbox, "ini"), self.data)
        env.update(shop.crm_env())
        env.update(ftp.agent_env())
        self.agent = Agent(self.desktop, BINARY, self.sandbox, env, wrapper)
        wait_until(lambda: len(self.desktop.tray_icons()) == 1, what="the agent's tray icon")

    def ftp(self, **options):
        server = shop.FtpServer(os.path.join(self.sandbox, "ftp"), os.path.join(self.sandbox, "ftp.log"),
                                folders=[REMOTE_FOLDER], **options)
        self.addCleanup(server.stop)
        return server

    def wait_for_line(self, line, timeout=60.0, count=1):
        def seen():
            if self.agent.output().count(line + "\n") >= count:
                return True
            if not self.agent.alive():
                raise AssertionError("the agent ended (exit code %s) before %r:\n%s"
                                     % (self.agent.process.returncode, line, self.agent.output()))
            return False
        try:
            wait_until(seen, timeout=timeout, what=repr(line))
        except AssertionError as timedOut:
            raise AssertionError("%s in the agent's output:\n%s%s" % (timedOut, self.agent.output(),
                                                                    self.agent.stacks())) from None

    def wait_for_pattern(self, pattern, timeout=60.0):
        try:
            wait_until(lambda: pattern.search(self.agent.output()), timeout=timeout, what=pattern.pattern)
        except AssertionError as timed_out:
            raise AssertionError("%s in the agent's output:\n%s" % (timed_out, self.agent.output())) from None

    def next_backup(self):
        return shop.store_record(BUILD, self.data)

    def assert_backed_up(self, ftp, next_backup):
        uploaded = os.path.join(ftp.home, REMOTE_FOLDER, ARCHIVE)
        self.assertEqual(ftp.files(), [os.path.join(REMOTE_FOLDER, ARCHIVE)])
        outer = shop.zip_entries(uploaded)
        self.assertEqual(sorted((name, method) for name, method, _ in outer),
                         [("DADOS.zip", zipfile.ZIP_STORED), ("XML.zip", zipfile.ZIP_STORED)])
        with zipfile.ZipFile(uploaded) as archive:
            tables = shop.zip_entries(io.BytesIO(archive.read("DADOS.zip")))
            receipts = shop.zip_entries(io.BytesIO(archive.read("XML.zip")))
        table_names = {name for name, _, _ in tables}
        expected_tables = {n for n in os.listdir(self.data)
                           if n.upper().endswith((".ADT", ".ADI", ".ADM")) and not n.startswith("Cep_")}
        self.assertEqual(table_names, expected_tables)
        self.assertIn("CadLojas.adt", table_names)
        self.assertTrue(all(method == zipfile.ZIP_DEFLATED for _, method, _ in tables))
        for name, _, size in tables:
            self.assertEqual(size, os.path.getsize(os.path.join(self.data, name)), name)
        self.assertEqual(len(receipts), 20)

        self.assertIn("DataBackup=" + next_backup, self.next_backup())
        with open(os.path.join(self.data, "CadLojas.adt"), "rb") as f:
            after = f.read()
        self.assertEqual(len(after), len(self.store_table_before))
        changed = [i for i, (a, b) in enumerate(zip(self.store_table_before, after)) if a != b]
        self.assertLessEqual(len(changed), 4, "only the date's bytes change")
        self.assertLess(changed[-1] - changed[0], 4)

        staged = os.listdir(self.staging)
        self.assertIn(ARCHIVE, staged)
        self.assertNotIn("DADOS.zip", staged)
        self.assertNotIn("XML.zip", staged)
        with open(uploaded, "rb") as sent, open(os.path.join(self.data, ARCHIVE), "rb") as copy:
            self.assertEqual(sent.read(), copy.read(), "the data folder keeps a copy of the archive")

    def test_a_due_backup_runs_unattended_at_four_pm_and_the_menu_ends_the_agent(self):
        ftp = self.ftp()
        self.start(ftp, shop.faked_clock("2026-12-10 16:00:05"))
        self.wait_for_line(SUCCESS)
        self.wait_for_line("status: Próximo backup em 11/12/2026 às 16h")
        self.assert_backed_up(ftp, "11/12/2026")
        self.assertNotIn(FAILURE, self.agent.output())
        self.desktop.screenshot(os.path.join(ARTIFACTS, "backup-done.png"))

        shop.end_agent(self.desktop, self.agent)
        self.assertEqual(self.agent.wait(15), 0)
        wait_until(lambda: not self.desktop.tray_icons(), what="the tray icon to go")

    def test_the_menu_answers_at_any_moment_and_one_choice_forces_the_backup(self):
        ftp = self.ftp()
        self.start(ftp, shop.faked_clock("2026-12-10 10:00:00"))
        self.wait_for_line("status: Próximo backup em 10/12/2026 às 16h")
        self.assertEqual(ftp.files(), [], "nothing happens before four")

        # A check comes every eight seconds, five of them a pause: the menu opens at once all the same.
        for _ in range(6):
            time.sleep(random.uniform(0, 8))
            _, seconds = self.desktop.open_tray_menu()
            self.desktop.x("xdotool", "key", "Escape")
            self.assertLess(seconds, 1.0, "the menu took %.2f s to open" % seconds)
            time.sleep(0.3)

        time.sleep(random.uniform(0, 8))
        self.desktop.choose_tray_menu_item(0)  # once, whenever
        self.wait_for_line(SUCCESS)
        self.wait_for_line("status: Finalizando backup...")
        wait_until(lambda: "DataBackup=11/12/2026" in self.next_backup(), what="the advanced date")
        self.assert_backed_up(ftp, "11/12/2026")
        self.assertEqual(self.agent.output().count("balloon: Iniciando backup"), 1)

        log = shop.agent_log(self.root)
        self.assertRegex(log, r"run: started=10/12/2026 10:\d\d:\d\d kind=forced tables=[\d.]+s/\d+B .*"
                              r"folder=\"%s\" sent=\d+B transfer=[\d.]+s outcome=enviado\n" % REMOTE_FOLDER)
        self.assertIn("balloon: Backup Sistema Vitrano realizado com sucesso", log)
        self.assertRegex(self.agent.output(), r"tooltip: Backup Vitrano \(modo de teste\)\|Último backup: 10/12/2026 10:\d\d - enviado")

    def test_without_a_default_route_the_agent_waits_and_touches_nothing(self):
        if subprocess.run(without_default_route(["true"]), capture_output=True).returncode != 0:
            self.skipTest("this machine allows no network namespace of our own (unshare -n)")
        ftp = self.ftp()
        self.start(ftp, without_default_route(shop.faked_clock("2026-12-10 16:00:05")))
        self.wait_for_line(NO_CONNECTION)
        time.sleep(4)  # a further tick
        self.assertNotIn(UPLOADING, self.agent.output())
        self.assertEqual(ftp.files(), [])
        self.assertFalse(os.path.exists(os.path.join(self.staging, "DADOS.zip")))
        self.assertIn("DataBackup=10/12/2026", self.next_backup())

    def icon_colour(self):
        x, y, w, h = self.desktop.tray_icons()[0]
        return self.desktop.colour_at(x + w // 4, y + h // 4, w // 2, h // 8)

    def assert_failed_look(self):
        red, green, blue = wait_until(lambda: (lambda c: c if c[0] > 2 * c[2] else None)(self.icon_colour()),
                                      what="the failed look")
        self.assertGreater(red, 2 * green)

    def test_a_refused_upload_keeps_the_date_is_tried_again_and_shows_at_a_glance(self):
        ftp = self.ftp(refuse_stor=True)
        self.start(ftp, shop.faked_clock("2026-12-10 16:00:05"))
        red, green, blue = self.icon_colour()
        self.assertGreater(blue, red, "the idle look is blue")
        self.wait_for_line(FAILURE)
        self.assertNotIn(SUCCESS, self.agent.output())
        self.assertIn("DataBackup=10/12/2026", self.next_backup())
        with open(os.path.join(self.data, "CadLojas.adt"), "rb") as f:
            self.assertEqual(f.read(), self.store_table_before)
        failed = re.compile(r"tooltip: Backup Vitrano \(modo de teste\)\|Último backup: 10/12/2026 16:\d\d - falhou\n")
        self.wait_for_pattern(failed)
        self.assert_failed_look()
        self.assertRegex(shop.agent_log(self.root), r"run: started=10/12/2026 16:00:\d\d kind=scheduled .* "
                                                    r"outcome=falhou failure=\".+\"\n")
        self.wait_for_line(UPLOADING, count=2, timeout=90)
        self.desktop.screenshot(os.path.join(ARTIFACTS, "backup-failed-look.png"))

        shop.end_agent(self.desktop, self.agent)
        self.assertEqual(self.agent.wait(15), 0)
        self.agent.stop()
        self.start(ftp, shop.faked_clock("2026-12-10 10:00:00"))  # before four: no run to change it
        self.wait_for_pattern(failed)
        self.assert_failed_look()

    def read(self, *path):
        with open(os.path.join(*path), "rb") as f:
            return f.read()

    def test_a_later_run_that_cannot_read_a_table_keeps_the_days_complete_archive_everywhere(self):
        ftp = self.ftp()
        self.start(ftp, shop.faked_clock("2026-12-10 16:00:05"))
        self.wait_for_line(SUCCESS)
        self.wait_for_line("status: Próximo backup em 11/12/2026 às 16h")
        self.assert_backed_up(ftp, "11/12/2026")
        kept = {"server": self.read(ftp.home, REMOTE_FOLDER, ARCHIVE), "staging": self.read(self.staging, ARCHIVE),
                "data folder": self.read(self.data, ARCHIVE)}

        # A table that cannot be read (a FIFO where it was), then a forced run.
        sales = os.path.join(self.data, "Vendas.ADT")
        os.rename(sales, sales + ".away")
        os.mkfifo(sales)
        shop.force_backup(self.desktop, self.agent)
        self.wait_for_pattern(re.compile(r"run: started=10/12/2026 16:\d\d:\d\d kind=forced .*outcome=falhou "
                                         r"failure=\"1 file\(s\) could not be read and are not in this backup "
                                         r"\(today's earlier archive, which lacks fewer, stays and is the day's backup\)"))
        self.assertEqual(self.read(ftp.home, REMOTE_FOLDER, ARCHIVE), kept["server"])
        self.assertEqual(self.read(self.staging, ARCHIVE), kept["staging"])
        self.assertEqual(self.read(self.data, ARCHIVE), kept["data folder"])
        self.assertEqual(ftp.files(), [os.path.join(REMOTE_FOLDER, ARCHIVE)])
        self.assertEqual(sorted(n for n in os.listdir(self.staging) if n.endswith((".zip", ".novo"))), [ARCHIVE])
        self.assertIn("left out: ", self.agent.output())
        self.assertIn("DataBackup=11/12/2026", self.next_backup())
        # The shop's data of now is not backed up: told as a failure, the table named.
        output = self.agent.output()
        self.assertIn(FAILURE, output[output.rindex("balloon: Iniciando backup"):])
        self.wait_for_line("message box: O backup não inclui 1 arquivo que não pôde ser lido: Vendas.ADT. Feche os "
                           "programas que os estiverem usando (ou reinicie o computador) e use \"Forçar Backup "
                           "Agora\".")
        self.desktop.screenshot(os.path.join(ARTIFACTS, "backup-table-unreadable-box.png"))

    def test_a_full_staging_disk_shows_a_box_and_the_next_attempt_needs_no_answer(self):
        os.makedirs(self.staging, exist_ok=True)
        if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=4k", "tmpfs", self.staging],
                          capture_output=True).returncode != 0:
            self.skipTest("mounting a small tmpfs is not permitted here")
        self.addCleanup(subprocess.run, ["umount", "-l", self.staging], capture_output=True)
        ftp = self.ftp()
        self.start(ftp, shop.faked_clock("2026-12-10 16:00:05"))
        # Refused before anything is written: the disk cannot take the run and keep 1 GiB free.
        box = re.compile(r"message box: Libere espaço no disco de .*Backup \(0,0 GB livres; o backup precisa de "
                         r"1,\d GB\)\. Nada foi gravado\. Nova tentativa às 16:0\d\.")
        self.wait_for_pattern(box, timeout=90)
        self.assertRegex(self.agent.output(), r"failure: Not enough free space for the backup on the disk of .*Backup: "
                                              r"0\.00 GiB free, 1\.\d\d GiB needed .*Nothing was written")
        self.assertEqual(ftp.files(), [])
        self.assertEqual([n for n in os.listdir(self.staging) if n.endswith((".zip", ".novo", ".ADT"))], [])
        self.assertIn("DataBackup=10/12/2026", self.next_backup())
        self.desktop.screenshot(os.path.join(ARTIFACTS, "backup-full-disk-box.png"))

        # Room again (a tmpfs takes memory only for what is written); nobody answers the box, and the
        # next attempt comes all the same.
        subprocess.run(["mount", "-o", "remount,size=2g", self.staging], check=True)
        self.wait_for_line(SUCCESS, timeout=120)
        self.assertEqual(len(box.findall(self.agent.output())), 1, "one box, still open")
        self.assertTrue(self.desktop.visible_windows(), "the box waits for an answer")
        self.assert_backed_up(ftp, "11/12/2026")


if __name__ == "__main__":
    unittest.main(verbosity=2)
