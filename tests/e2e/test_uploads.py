"""The real agent's uploads against a real FTP server when the day's complete archive is already on
it: a server that refuses renames, with a later upload of the day cut by a dropped line and by the
agent's end (SIGTERM), and a run that cannot read a table after the staging folder lost the day's
archive. In each, the server keeps the day's complete archive under its name."""
import glob
import os
import signal
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import shop  # noqa: E402
from shop import ARCHIVE, COMPANY, DUE, FAILURE, REMOTE_FOLDER, SUCCESS, TAX_ID, UPLOADING  # noqa: E402
from desktop import Agent, XDesktop, make_sandbox, remove_sandbox, wait_until  # noqa: E402

BINARY = os.environ["VITRANO_AGENT_BINARY"]
BUILD = os.path.dirname(BINARY)
ARTIFACTS = os.environ.get("VITRANO_TEST_ARTIFACTS", "/tmp")


class Uploads(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        shop.load_crm([(7, TAX_ID, REMOTE_FOLDER)])

    def setUp(self):
        self.sandbox = make_sandbox("uploads")
        self.addCleanup(remove_sandbox, self.sandbox)
        self.root = os.path.join(self.sandbox, "root")
        self.data = os.path.join(self.sandbox, "Loja", "Dados")
        self.staging = os.path.join(self.root, "Backup")
        self.home = os.path.join(self.sandbox, "ftp")
        self.on_server = os.path.join(self.home, REMOTE_FOLDER, ARCHIVE)
        shop.install_firebird_client(self.root)
        shop.make_data_folder(self.data, BUILD, COMPANY, TAX_ID, "10/12/2026")
        with open(os.path.join(self.data, "CadLojas.adt"), "rb") as f:
            self.store_table = f.read()
        self.agents = []

    def tearDown(self):
        os.makedirs(ARTIFACTS, exist_ok=True)
        for index, agent in enumerate(self.agents):
            agent.stop()
            with open(os.path.join(ARTIFACTS, "uploads-%s-%d.log" % (self.id().split(".")[-1], index)), "w") as f:
                f.write(agent.output())

    def ftp(self, *options):
        server = shop.FtpServer(self.home, os.path.join(self.sandbox, "ftp.log"), folders=[REMOTE_FOLDER],
                                options=options)
        self.addCleanup(server.stop)
        return server

    def start(self, ftp):
        """An agent at 16:00 of the day its store record names (the date set back to it first)."""
        with open(os.path.join(self.data, "CadLojas.adt"), "wb") as f:
            f.write(self.store_table)
        desktop = XDesktop()
        self.addCleanup(desktop.close)
        desktop.start_tray()
        env = shop.write_ads_ini(os.path.join(self.sandbox, "ini"), self.data)
        env.update(shop.crm_env())
        env.update(ftp.agent_env())
        agent = Agent(desktop, BINARY, self.sandbox, env, DUE)
        self.agents.append(agent)
        return agent

    def wait_for(self, agent, text, timeout=120):
        try:
            wait_until(lambda: text in agent.output() or not agent.alive(), timeout=timeout, what=repr(text))
        except AssertionError as timed_out:
            raise AssertionError("%s in:\n%s" % (timed_out, agent.output())) from None
        self.assertIn(text, agent.output())

    def backup(self, balloon, *options):
        """One agent's first run against a server started with options, until it shows balloon and
        logs its run; the agent and the server are stopped then."""
        runs = shop.agent_log(self.root).count("outcome=")
        ftp = self.ftp(*options)
        agent = self.start(ftp)
        self.wait_for(agent, balloon)
        wait_until(lambda: shop.agent_log(self.root).count("outcome=") > runs, timeout=60, what="the run's line")
        agent.stop()
        ftp.stop()

    def server_archive(self):
        with open(self.on_server, "rb") as f:
            return f.read()

    def test_a_server_that_refuses_renames_keeps_the_days_complete_archive(self):
        self.backup(SUCCESS, "--refuse-rename")
        complete = self.server_archive()
        self.assertEqual(shop.zip_entries(self.on_server)[0][0], "DADOS.zip")

        # A dropped line halfway through a later upload of the day.
        self.backup(FAILURE, "--refuse-rename", "--cut-first-upload-at", str(len(complete) // 2))
        self.assertEqual(self.server_archive(), complete)

        # The agent ended while a later upload goes out over a slow link.
        ftp = self.ftp("--refuse-rename", "--upload-rate", str(max(len(complete) // 20, 4096)))
        agent = self.start(ftp)
        self.wait_for(agent, UPLOADING)
        temporary = os.path.join(self.home, REMOTE_FOLDER, ARCHIVE + ".*.parcial")
        wait_until(lambda: any(os.path.getsize(path) > 0 for path in glob.glob(temporary)), timeout=60,
                   what="the upload to be under way")
        os.kill(agent.program_pid(), signal.SIGTERM)
        self.assertEqual(agent.wait(15), 0, agent.output())
        ftp.stop()
        self.assertEqual(self.server_archive(), complete)

        # A whole upload the server cannot put in its place: the day's archive stays, nothing else does.
        self.backup(FAILURE, "--refuse-rename")
        self.assertEqual(self.server_archive(), complete)
        self.assertEqual(os.listdir(os.path.join(self.home, REMOTE_FOLDER)), [ARCHIVE])
        self.assertIn("cannot be replaced safely and stays", shop.agent_log(self.root))

    def test_a_run_that_cannot_read_a_table_after_the_staging_folder_lost_the_days_archive(self):
        self.backup(SUCCESS)
        complete = self.server_archive()
        self.assertTrue(os.path.exists(os.path.join(self.data, ARCHIVE)), "the data folder keeps a copy")

        os.remove(os.path.join(self.staging, ARCHIVE))
        table = sorted(glob.glob(os.path.join(self.data, "*.ADT")))[0]
        os.remove(table)
        os.mkfifo(table)  # never readable to the end
        self.backup(FAILURE)
        self.assertEqual(self.server_archive(), complete)
        log = shop.agent_log(self.root)
        self.assertIn(os.path.basename(table), log)
        self.assertEqual(shop.zip_entries(os.path.join(self.staging, ARCHIVE)),
                         shop.zip_entries(os.path.join(self.data, ARCHIVE)),
                         "the day's complete archive is back in the staging folder")


if __name__ == "__main__":
    unittest.main(verbosity=2)
