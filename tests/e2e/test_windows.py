"""BackupVitrano.exe end to end under wine64: the real Windows program on a private X11 desktop with a
tray host, C:\\Vitrano in a Wine prefix of the test's own, a shop whose folder and company carry
accents, and no Firebird client for Windows (none can be had here), so that the CRM step fails."""
import io
import os
import shutil
import sys
import time
import unittest
import zipfile

sys.path.insert(0, os.path.dirname(__file__))
import shop  # noqa: E402
from desktop import Agent, XDesktop, make_sandbox, remove_sandbox, wait_until  # noqa: E402
from wine import WINE, WinePrefix  # noqa: E402

BINARY = os.environ["VITRANO_AGENT_BINARY"]
BUILD = os.path.dirname(BINARY)
ARTIFACTS = os.environ.get("VITRANO_TEST_ARTIFACTS", "/tmp")

TRAY = None  # icons and menus docked by Wine carry no name
COMPANY = "Mercado São José Ltda"
TAX_ID = "12.345.678/0001-90"
DATA_FOLDER = "C:\\Lojas\\São José\\Dados"
CLIENT_LIBRARY = "C:\\Vitrano\\Firebird\\fbclient.dll"
CHECK_DONE = "status: Próximo backup em"


class WindowsAgent(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.prefix = WinePrefix(os.path.join(BUILD, "e2e-wineprefix"))

    @classmethod
    def tearDownClass(cls):
        cls.prefix.kill()

    def setUp(self):
        self.sandbox = make_sandbox("windows")
        self.addCleanup(remove_sandbox, self.sandbox)
        vitrano = self.prefix.unix_path("C:\\Vitrano")
        for folder in (vitrano, self.prefix.unix_path("C:\\Lojas")):
            shutil.rmtree(folder, ignore_errors=True)
        self.data = self.prefix.unix_path(DATA_FOLDER)
        self.staging = self.prefix.unix_path("C:\\Vitrano\\Backup")
        self.desktop = XDesktop()
        self.addCleanup(self.desktop.close)
        self.desktop.start_tray()
        self.agents = []

    def tearDown(self):
        for index, agent in enumerate(self.agents):
            agent.stop()
            os.makedirs(ARTIFACTS, exist_ok=True)
            with open(os.path.join(ARTIFACTS, "%s-%d.log" % (self.id().split(".")[-1], index)), "w") as f:
                f.write(agent.output())
        self.prefix.kill()

    def make_shop(self, next_backup):
        shop.make_data_folder(self.data, BUILD, COMPANY, TAX_ID, next_backup,
                              tool=[WINE, os.path.join(BUILD, "make-store-table.exe")])
        # The receipts' folder as a Windows user may have named it: the search finds it all the same.
        os.rename(os.path.join(self.data, "XML"), os.path.join(self.data, "Xml"))
        # ads.ini as a Windows editor writes it, in the ANSI code page.
        config = self.prefix.unix_path("C:\\Vitrano\\Config")
        os.makedirs(config, exist_ok=True)
        with open(os.path.join(config, "ads.ini"), "w", encoding="cp1252", newline="\r\n") as f:
            f.write("[Databases]\nVITRANO=%s;A\n" % DATA_FOLDER)

    def start(self):
        env = {"VITRANO_ROOT": "", "adsini_path": "C:\\Vitrano\\Config", "VITRANO_CRM_HOST": "127.0.0.1",
               "VITRANO_FTP_HOST": "127.0.0.1", "VITRANO_FTP_PORT": "2121"}
        agent = Agent(self.desktop, BINARY, self.sandbox, self.prefix.env(env), wrapper=[WINE])
        self.agents.append(agent)
        return agent

    def wait_for(self, agent, line, count=1, timeout=60):
        def seen():
            if agent.output().count(line) >= count:
                return True
            if not agent.alive():
                raise AssertionError("the agent ended (%s) before %r:\n%s" % (agent.process.returncode, line,
                                                                             agent.output()))
            return False
        try:
            wait_until(seen, timeout=timeout, what=repr(line))
        except AssertionError as timed_out:
            raise AssertionError("%s; the agent showed:\n%s" % (timed_out, agent.output())) from None

    def close_message_box(self):
        """Clicks OK in the message box on screen (Wine's box: OK centred at its foot)."""
        x, y, w, h = wait_until(lambda: [window[1:] for window in self.desktop.visible_windows()],
                                what="the message box")[0]
        self.desktop.screenshot(os.path.join(ARTIFACTS, "windows-message-box.png"))
        self.desktop.click(x + w // 2, y + h - 21)
        wait_until(lambda: not self.desktop.visible_windows(), what="the message box to close")

    def test_a_forced_backup_archives_the_shop_and_fails_only_for_want_of_the_client_library(self):
        self.make_shop("01/01/2030")
        with open(os.path.join(self.data, "CadLojas.adt"), "rb") as f:
            store_table = f.read()
        agent = self.start()
        wait_until(lambda: self.desktop.tray_icons(TRAY), what="the tray icon")
        self.wait_for(agent, CHECK_DONE + " 01/01/2030 às 16h")

        self.desktop.double_click_tray_icon(TRAY)
        windows = wait_until(self.desktop.visible_windows, what="the main window")
        self.assertEqual(len(windows), 1)
        _, _, _, width, height = windows[0]
        self.assertEqual(height, 55, "the compact height")
        self.assertGreater(width, 544, "the 544-pixel client area and its frame")
        self.wait_for(agent, "status: Pesquisando informações sobre o backup...")
        time.sleep(0.5)
        self.desktop.screenshot(os.path.join(ARTIFACTS, "windows-window-shown.png"))
        wait_until(lambda: not self.desktop.visible_windows(), timeout=20, what="the window back in the tray")

        shop.force_backup(self.desktop, agent, title=TRAY)
        time.sleep(1.5)  # Wine's notification area shows a balloon after a moment
        self.desktop.screenshot(os.path.join(ARTIFACTS, "windows-balloon.png"))
        self.wait_for(agent, "message box: O cliente do Firebird não está em " + CLIENT_LIBRARY + ". Sem ele o backup "
                             "não chega ao servidor: coloque nesse lugar o cliente de 64 bits do Firebird 3 ou mais "
                             "novo (fbclient.dll), ou peça ajuda ao suporte do Vitrano.")
        self.wait_for(agent, "failure: Zeos_FB_CRM: Cannot load the Firebird client library " + CLIENT_LIBRARY)
        self.close_message_box()

        archive = os.path.join(self.staging, "BACKUP_Vitrano_%s_MercadoSãoJoséLtda.zip" % time.strftime("%d%m%Y"))
        self.assertTrue(os.path.isfile(archive), os.listdir(self.staging))
        with zipfile.ZipFile(archive) as outer:
            self.assertEqual(sorted(i.filename for i in outer.infolist()), ["DADOS.zip", "XML.zip"])
            tables = zipfile.ZipFile(io.BytesIO(outer.read("DADOS.zip"))).namelist()
            receipts = zipfile.ZipFile(io.BytesIO(outer.read("XML.zip"))).namelist()
        expected = {n for n in os.listdir(self.data)
                    if n.upper().endswith((".ADT", ".ADI", ".ADM")) and not n.startswith("Cep_")}
        self.assertEqual(set(tables), expected)
        self.assertIn("CadLojas.adt", tables)
        self.assertEqual(sorted(receipts), sorted(os.listdir(os.path.join(self.data, "Xml"))))
        self.assertEqual(len(receipts), 20)
        with open(os.path.join(self.data, "CadLojas.adt"), "rb") as f:
            self.assertEqual(f.read(), store_table, "the date stays as it was")
        self.assertNotIn("Subindo backup", agent.output(), "nothing is uploaded")
        with open(shop.agent_log_path(self.prefix.unix_path("C:\\Vitrano")), encoding="utf-8", newline="") as f:
            log = f.read()
        self.assertRegex(log, r"run: started=\S+ \S+ kind=forced .* outcome=falhou failure=\"Zeos_FB_CRM: Cannot load "
                              r"the Firebird client library C:\\\\Vitrano\\\\Firebird\\\\fbclient.dll: .*\"\r\n")
        self.assertIn("tooltip: Backup Vitrano (modo de teste)|Último backup: ", agent.output())

        checks = agent.output().count(CHECK_DONE)
        self.wait_for(agent, CHECK_DONE, count=checks + 1, timeout=30)  # the agent carries on
        shop.end_agent(self.desktop, agent, title=TRAY)
        self.assertEqual(agent.wait(20), 0)
        wait_until(lambda: not self.desktop.tray_icons(TRAY), what="the tray icon to go")

    def test_a_second_start_brings_the_first_forward_and_ends(self):
        self.make_shop("01/01/2030")
        first = self.start()
        wait_until(lambda: self.desktop.tray_icons(TRAY), what="the tray icon")
        second = self.start()
        self.assertEqual(second.wait(30), 0, second.output())
        wait_until(self.desktop.visible_windows, what="the first instance's window")
        self.assertTrue(first.alive())
        self.assertEqual(len(self.desktop.tray_icons(TRAY)), 1)


if __name__ == "__main__":
    unittest.main(verbosity=2)
