"""The real agent as a process under faults: ended by signals after the Firebird client is loaded,
ended while a CRM server never answers its attach or its first query, started twice with different
TMPDIRs, two agents backing up into one staging folder, and the temporary files a killed run left
behind. Each case checks what the shop's table, the server's folder and the staging folder hold
afterwards."""
import os
import re
import signal
import socket
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import shop  # noqa: E402
from shop import ARCHIVE, COMPANY, DUE, FAILURE, REMOTE_FOLDER, SUCCESS, TAX_ID  # noqa: E402
from desktop import Agent, XDesktop, make_sandbox, remove_sandbox, wait_until  # noqa: E402

BINARY = os.environ["VITRANO_AGENT_BINARY"]
BUILD = os.path.dirname(BINARY)
ARTIFACTS = os.environ.get("VITRANO_TEST_ARTIFACTS", "/tmp")


class SilentServer:
    """A port on 127.0.0.1 that takes every connection and never says a word."""

    def __init__(self):
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        self.taken = []
        threading.Thread(target=self._take, daemon=True).start()

    def _take(self):
        try:
            while True:
                self.taken.append(self.listener.accept()[0])
        except OSError:  # closed
            pass

    def connections(self):
        return len(self.taken)

    def close(self):
        self.listener.close()
        for connection in self.taken:
            connection.close()


class StallingCrmProxy:
    """A TCP proxy on 127.0.0.1 in front of the CRM server that forwards the agent's attach with the
    server's answers, then nothing more either way on that connection: a CRM server that takes the
    attach and never answers the first query. The attach is the client's first six messages (connect,
    authentication, wire encryption, then, encrypted, the attach, the database's dialect and the
    transaction's start); they are counted, not read, one per read as the client waits for each
    answer."""

    ATTACH_MESSAGES = 6

    def __init__(self, server_port=3050):
        self.server_port = server_port
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        self.stalled = threading.Event()
        self.sockets = []
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        try:
            while True:
                client = self.listener.accept()[0]
                server = socket.create_connection(("127.0.0.1", self.server_port))
                self.sockets += [client, server]
                link = {"stalled": False}
                for source, target in ((client, server), (server, client)):
                    threading.Thread(target=self._forward, args=(source, target, link, source is client),
                                     daemon=True).start()
        except OSError:  # closed
            pass

    def _forward(self, source, target, link, from_client):
        messages = 0
        try:
            while True:
                data = source.recv(65536)
                if not data:
                    break
                messages += from_client
                if messages > self.ATTACH_MESSAGES:
                    link["stalled"] = True
                    self.stalled.set()
                if not link["stalled"]:
                    target.sendall(data)
            target.shutdown(socket.SHUT_RDWR)
        except OSError:  # closed
            pass

    def close(self):
        self.listener.close()
        for connection in self.sockets:
            try:
                connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            connection.close()


class Faults(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        shop.load_crm([(7, TAX_ID, REMOTE_FOLDER)])

    def setUp(self):
        self.sandbox = make_sandbox("faults")
        self.addCleanup(remove_sandbox, self.sandbox)
        self.root = os.path.join(self.sandbox, "root")
        self.data = os.path.join(self.sandbox, "Loja", "Dados")
        self.staging = os.path.join(self.root, "Backup")
        shop.install_firebird_client(self.root)
        shop.make_data_folder(self.data, BUILD, COMPANY, TAX_ID, "10/12/2026")
        with open(os.path.join(self.data, "CadLojas.adt"), "rb") as f:
            self.store_table = f.read()
        self.agents = []

    def tearDown(self):
        os.makedirs(ARTIFACTS, exist_ok=True)
        for index, agent in enumerate(self.agents):
            agent.stop()
            with open(os.path.join(ARTIFACTS, "%s-%d.log" % (self.id().split(".")[-1], index)), "w") as f:
                f.write(agent.output())

    def desktop(self):
        desktop = XDesktop()
        self.addCleanup(desktop.close)
        desktop.start_tray()
        return desktop

    def ftp(self, **options):
        server = shop.FtpServer(os.path.join(self.sandbox, "ftp"), os.path.join(self.sandbox, "ftp.log"),
                                folders=[REMOTE_FOLDER], **options)
        self.addCleanup(server.stop)
        return server

    def start(self, desktop, ftp, wrapper=None, extra=None):
        env = shop.write_ads_ini(os.path.join(self.sandbox, "ini"), self.data)
        env.update(shop.crm_env())
        env.update(ftp.agent_env())
        env.update(extra or {})
        agent = Agent(desktop, BINARY, self.sandbox, env, wrapper)
        self.agents.append(agent)
        return agent

    def wait_for(self, agent, text, count=1, timeout=90):
        try:
            wait_until(lambda: agent.output().count(text) >= count or not agent.alive(), timeout=timeout,
                       what=repr(text))
        except AssertionError as timed_out:
            raise AssertionError("%s in:\n%s" % (timed_out, agent.output())) from None
        self.assertGreaterEqual(agent.output().count(text), count, agent.output())

    def assert_table_unchanged(self):
        with open(os.path.join(self.data, "CadLojas.adt"), "rb") as f:
            self.assertEqual(f.read(), self.store_table)

    def test_termination_signals_end_the_agent_as_the_exit_command_after_the_crm_lookup(self):
        for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            desktop = self.desktop()
            ftp = self.ftp(refuse_stor=True)
            agent = self.start(desktop, ftp, DUE)
            self.wait_for(agent, FAILURE)  # the lookup ran: the Firebird client is loaded
            os.kill(agent.program_pid(), number)
            self.assertEqual(agent.wait(15), 0, "%s:\n%s" % (number, agent.output()))
            wait_until(lambda: not desktop.tray_icons(), what="the tray icon to go")
            self.assert_table_unchanged()
            self.assertEqual(ftp.files(), [])
            ftp.stop()

    def test_the_exit_chosen_while_the_crm_never_answers_ends_the_agent_at_once(self):
        crm = SilentServer()
        self.addCleanup(crm.close)
        desktop = self.desktop()
        ftp = self.ftp()
        agent = self.start(desktop, ftp, DUE, extra={"VITRANO_CRM_PORT": str(crm.port)})
        # The port is tried first, then the client library attaches and waits for an answer.
        wait_until(lambda: crm.connections() >= 2, timeout=90, what="the client library's attach")
        chosen = time.monotonic()
        shop.choose(desktop, agent, 1, lambda: not agent.alive(), "the agent to end")  # Finalizar
        self.assertLess(time.monotonic() - chosen, 10, "the attach's own limit is 30 s")
        self.assertEqual(agent.wait(1), 0, agent.output())
        self.assertNotRegex(agent.output(), re.compile("Aborted|terminate|Segmentation", re.I))
        self.assert_table_unchanged()
        self.assertEqual(ftp.files(), [])

    def test_the_end_while_a_crm_query_gets_no_answer_ends_the_agent_at_once(self):
        for end in ("SIGTERM", "Finalizar"):
            with self.subTest(end=end):
                crm = StallingCrmProxy()
                self.addCleanup(crm.close)
                desktop = self.desktop()
                ftp = self.ftp()
                agent = self.start(desktop, ftp, DUE, extra={"VITRANO_CRM_PORT": str(crm.port)})
                self.assertTrue(crm.stalled.wait(90), "the lookup's first query:\n" + agent.output())
                chosen = time.monotonic()
                if end == "SIGTERM":
                    os.kill(agent.program_pid(), signal.SIGTERM)
                    agent.wait(15)
                else:
                    shop.choose(desktop, agent, 1, lambda: not agent.alive(), "the agent to end")
                self.assertLess(time.monotonic() - chosen, 10, "the query's own limit is 120 s")
                self.assertEqual(agent.wait(1), 0, agent.output())
                self.assertNotRegex(agent.output(), re.compile("Aborted|terminate|Segmentation", re.I))
                self.assertNotIn("did not answer", agent.output())
                wait_until(lambda: not desktop.tray_icons(), what="the tray icon to go")
                self.assert_table_unchanged()
                self.assertEqual(ftp.files(), [])
                ftp.stop()
                crm.close()

    def test_a_second_start_with_another_tmpdir_still_finds_the_first(self):
        desktop = self.desktop()
        ftp = self.ftp()
        first = self.start(desktop, ftp)
        wait_until(lambda: desktop.tray_icons(), what="the first agent's tray icon")
        other = os.path.join(self.sandbox, "other-tmp")
        os.makedirs(other)
        second = self.start(desktop, ftp, extra={"TMPDIR": other})
        self.assertEqual(second.wait(10), 0, second.output())
        self.assertTrue(first.alive())
        self.assertEqual(len(desktop.tray_icons()), 1)

    def test_two_agents_on_one_staging_folder_never_back_up_at_the_same_time(self):
        ftp = self.ftp()
        agents = [self.start(self.desktop(), ftp, DUE) for _ in range(2)]
        for agent in agents:
            self.wait_for(agent, "status: Próximo backup em 11/12/2026 às 16h", timeout=180)
        spans = []
        for agent in agents:
            lines = agent.output().splitlines()
            started = [line[:19] for line in lines if "balloon: Iniciando backup" in line]
            ended = [line[:19] for line in lines if "status: Finalizando backup..." in line]
            spans += list(zip(started, ended))
        self.assertEqual(len(spans), 1, "one backup for the day, by one of them: %s" % spans)
        waited = [agent for agent in agents if "no backup: another agent on this computer" in agent.output()
                  or "Iniciando backup" not in agent.output()]
        self.assertEqual(len(waited), 1)
        self.assertEqual(ftp.files(), [os.path.join(REMOTE_FOLDER, ARCHIVE)])
        self.assertIn("DataBackup=11/12/2026", shop.store_record(BUILD, self.data))

    def test_a_run_removes_what_a_killed_run_left_in_the_staging_folder(self):
        os.makedirs(self.staging)
        leftovers = {"DADOS.zip.Xk3mQ9": 8 << 20, "Clientes.ADT": 1000, "Produtos.ADI": 1000}
        for name, size in leftovers.items():
            with open(os.path.join(self.staging, name), "wb") as f:
                f.truncate(size)
        ftp = self.ftp()
        agent = self.start(self.desktop(), ftp, DUE)
        self.wait_for(agent, SUCCESS)
        self.wait_for(agent, "status: Próximo backup em 11/12/2026 às 16h")
        staged = sorted(os.listdir(self.staging))
        for name in leftovers:
            self.assertNotIn(name, staged)
        self.assertIn(ARCHIVE, staged)
        self.assertEqual(ftp.files(), [os.path.join(REMOTE_FOLDER, ARCHIVE)])

    def dismiss_boxes(self, desktop):
        """OK on every box, with the box given the keyboard (no window manager gives it)."""
        for window, *_ in desktop.visible_windows():
            desktop.x("xdotool", "windowfocus", str(window), "key", "Return")

    def test_a_bad_port_setting_is_said_at_start(self):
        desktop = self.desktop()
        ftp = self.ftp()
        agent = self.start(desktop, ftp, extra={"VITRANO_FTP_PORT": "21x"})
        self.wait_for(agent, "message box: Uma configuração de teste do Backup Vitrano não pode ser usada "
                             "(VITRANO_FTP_PORT=21x). Corrija ou remova essa variável de ambiente e abra o Backup "
                             "Vitrano de novo.")
        self.assertIn("failure: VITRANO_FTP_PORT is not a port number: 21x", agent.output())

        def dismissed():
            self.dismiss_boxes(desktop)
            return not agent.alive()

        wait_until(dismissed, timeout=30, interval=0.5, what="the box to be closed")
        self.assertEqual(agent.wait(15), 2, agent.output())
        self.assertNotRegex(agent.output(), re.compile("Aborted|terminate", re.I))


if __name__ == "__main__":
    unittest.main(verbosity=2)
