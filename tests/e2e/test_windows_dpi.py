"""BackupVitrano.exe at 150 % scaling (144 DPI) under wine64: the program declares itself DPI aware,
so Windows no longer stretches its window and the window scales its own 96-DPI sizes."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import shop  # noqa: E402
from desktop import Agent, XDesktop, make_sandbox, remove_sandbox, wait_until  # noqa: E402
from wine import WINE, WinePrefix  # noqa: E402

BINARY = os.environ["VITRANO_AGENT_BINARY"]
BUILD = os.path.dirname(BINARY)
ARTIFACTS = os.environ.get("VITRANO_TEST_ARTIFACTS", "/tmp")

TRAY = None  # icons docked by Wine carry no name
DATA_FOLDER = "C:\\Lojas\\Dados"
DPI = 144
COMPACT_HEIGHT = 55  # at 96 DPI
CLIENT_WIDTH = 544  # at 96 DPI


def scaled(pixels):
    return (pixels * DPI + 48) // 96  # as MulDiv rounds


class WindowsAgentAt150Percent(unittest.TestCase):
    def setUp(self):
        self.prefix = WinePrefix(os.path.join(BUILD, "dpi-wineprefix"))
        self.addCleanup(self.prefix.kill)
        self.prefix.run("reg", "add", "HKCU\\Control Panel\\Desktop", "/v", "LogPixels", "/t", "REG_DWORD", "/d",
                        str(DPI), "/f")
        self.sandbox = make_sandbox("windows-dpi")
        self.addCleanup(remove_sandbox, self.sandbox)
        data = self.prefix.unix_path(DATA_FOLDER)
        shop.make_data_folder(data, BUILD, "Mercado Vitrano", "12.345.678/0001-90", "01/01/2030",
                              tool=[WINE, os.path.join(BUILD, "make-store-table.exe")])
        config = self.prefix.unix_path("C:\\Vitrano\\Config")
        os.makedirs(config, exist_ok=True)
        with open(os.path.join(config, "ads.ini"), "w", newline="\r\n") as f:
            f.write("[Databases]\nVITRANO=%s;A\n" % DATA_FOLDER)
        self.desktop = XDesktop()
        self.addCleanup(self.desktop.close)
        self.desktop.start_tray()

    def test_the_window_scales_its_sizes(self):
        env = {"VITRANO_ROOT": "", "adsini_path": "C:\\Vitrano\\Config", "VITRANO_CRM_HOST": "127.0.0.1",
               "VITRANO_FTP_HOST": "127.0.0.1", "VITRANO_FTP_PORT": "2121"}
        agent = Agent(self.desktop, BINARY, self.sandbox, self.prefix.env(env), wrapper=[WINE])
        self.addCleanup(agent.stop)
        wait_until(lambda: self.desktop.tray_icons(TRAY), timeout=30, what="the tray icon")
        wait_until(lambda: "status: Próximo backup em" in agent.output(), timeout=60, what="the first check")

        self.desktop.double_click_tray_icon(TRAY)
        windows = wait_until(self.desktop.visible_windows, what="the main window")
        _, _, _, width, height = windows[0]
        self.desktop.screenshot(os.path.join(ARTIFACTS, "windows-window-150-percent.png"))
        self.assertEqual(height, scaled(COMPACT_HEIGHT), "the compact height at 150 %")
        self.assertGreater(width, scaled(CLIENT_WIDTH), "the client area at 150 % and its frame")


if __name__ == "__main__":
    unittest.main(verbosity=2)
