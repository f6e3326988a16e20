"""The real agent under Xvfb with a tray host: start, single instance, tray icon, window."""
import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from desktop import Agent, XDesktop, make_sandbox, remove_sandbox, wait_until  # noqa: E402

BINARY = os.environ["VITRANO_AGENT_BINARY"]
ARTIFACTS = os.environ.get("VITRANO_TEST_ARTIFACTS", "/tmp")


class AgentShell(unittest.TestCase):
    def setUp(self):
        self.desktop = XDesktop()
        self.addCleanup(self.desktop.close)
        self.desktop.start_tray()
        self.sandbox = make_sandbox("shell")
        self.addCleanup(remove_sandbox, self.sandbox)
        self.agents = []

    def tearDown(self):
        for agent in self.agents:
            agent.stop()

    def start_agent(self):
        agent = Agent(self.desktop, BINARY, self.sandbox)
        self.agents.append(agent)
        return agent

    def wait_in_tray(self, agent):
        wait_until(lambda: len(self.desktop.tray_icons()) == 1, what="the agent's tray icon")
        self.assertTrue(agent.alive(), agent.output())

    def test_starts_hidden_in_the_tray_and_shows_its_window_on_double_click(self):
        agent = self.start_agent()
        self.wait_in_tray(agent)
        time.sleep(0.5)
        self.assertEqual(self.desktop.visible_windows(), [], "a normal start shows no window")
        self.assertEqual(len(self.desktop.tray_icons()), 1)

        self.desktop.double_click_tray_icon()
        windows = wait_until(self.desktop.visible_windows, what="the main window")
        self.assertEqual(len(windows), 1)
        window_id, _, _, width, height = windows[0]
        self.assertEqual((width, height), (544, 55))
        self.assertIn("_NET_WM_STATE_SKIP_TASKBAR", self.desktop.x("xprop", "-id", str(window_id), "_NET_WM_STATE"),
                      "the window stays off the taskbar")
        self.desktop.screenshot(os.path.join(ARTIFACTS, "shell-window-shown.png"))

    def test_a_second_start_brings_the_first_forward_and_ends(self):
        first = self.start_agent()
        self.wait_in_tray(first)

        started = time.monotonic()
        second = self.start_agent()
        self.assertEqual(second.wait(10), 0, second.output())
        self.assertLess(time.monotonic() - started, 5)

        wait_until(self.desktop.visible_windows, what="the first instance's window")
        self.assertTrue(first.alive())
        wait_until(lambda: len(self.desktop.tray_icons()) == 1, what="one tray icon")

    def test_a_start_after_the_first_instance_was_killed_runs_normally(self):
        first = self.start_agent()
        self.wait_in_tray(first)
        first.process.kill()
        first.process.wait()
        wait_until(lambda: not self.desktop.tray_icons(), what="the dead instance's icon to go")

        again = self.start_agent()
        self.wait_in_tray(again)
        time.sleep(1)
        self.assertTrue(again.alive(), again.output())
        self.assertEqual(self.desktop.visible_windows(), [])

    def test_finalizar_ends_the_program_and_removes_the_icon(self):
        agent = self.start_agent()
        self.wait_in_tray(agent)
        self.desktop.choose_tray_menu_item(1)
        self.assertEqual(agent.wait(10), 0, agent.output())
        wait_until(lambda: not self.desktop.tray_icons(), what="the tray icon to go")


if __name__ == "__main__":
    unittest.main(verbosity=2)
