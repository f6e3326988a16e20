"""The agent's main job in a sandbox of its own (./sandbox): a shop's data folder due for backup
today, the CRM database in a private Firebird server, a local FTP server, and the agent on the
user's display or, when there is none, on a private X11 desktop with a tray host.

Run through ./demo.sh, which installs what is missing and builds first."""
import datetime
import os
import shutil
import subprocess
import sys
import time

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(SOURCE, "tests", "e2e"))
import shop  # noqa: E402
from desktop import Agent, XDesktop, wait_until  # noqa: E402

BUILD = os.path.join(SOURCE, "build")
SANDBOX = os.path.join(SOURCE, "sandbox")
COMPANY = "Mercado Bom Preço de São José Ltda"
TAX_ID = "12.345.678/0001-90"
REMOTE_FOLDER = "lojas/sao-jose"
DONE = ("balloon: Backup Sistema Vitrano realizado com sucesso",
        "balloon: Ocorreu uma falha no backup. Será feito outra tentativa em instantes.")


def say(text):
    print("\n== " + text, flush=True)


class UserDisplay:
    """The user's own X display and tray."""

    def env(self, extra=None):
        env = dict(os.environ)
        env.update(extra or {})
        return env

    def close(self):
        pass


def firebird(action):
    subprocess.run([os.path.join(SOURCE, "tools", "firebird-server.sh"), action, os.path.join(SANDBOX, "firebird")],
                   check=True)


def main():
    shutil.rmtree(SANDBOX, ignore_errors=True)
    root = os.path.join(SANDBOX, "root")
    data = os.path.join(SANDBOX, "Loja", "Dados")
    today = datetime.date.today().strftime("%d/%m/%Y")

    say("A shop's data folder, due for backup today (%s): %s" % (today, data))
    shop.make_data_folder(data, BUILD, COMPANY, TAX_ID, today, scale=0.02, receipts=200)
    print(shop.store_record(BUILD, data), end="")
    shop.install_firebird_client(root)

    started = []
    try:
        say("The CRM database on a private Firebird server (127.0.0.1:3050)")
        firebird("start")
        started.append(lambda: firebird("stop"))
        shop.load_crm([(7, TAX_ID, REMOTE_FOLDER)])

        say("A local FTP server for the hosting")
        ftp = shop.FtpServer(os.path.join(SANDBOX, "ftp"), os.path.join(SANDBOX, "ftp.log"), folders=[REMOTE_FOLDER])
        started.append(ftp.stop)
        print("ftp://127.0.0.1:%d/ serving %s" % (ftp.port, ftp.home))

        headless = not os.environ.get("DISPLAY")
        desktop = XDesktop() if headless else UserDisplay()
        started.append(desktop.close)
        if headless:
            desktop.start_tray()
        env = shop.write_ads_ini(SANDBOX, data)
        env.update(shop.crm_env())
        env.update(ftp.agent_env())
        say("The agent (installation root %s)" % root)
        agent = Agent(desktop, os.path.join(BUILD, "BackupVitrano"), SANDBOX, env)
        started.append(agent.stop)

        finished = lambda: any(line in agent.output() for line in DONE)  # noqa: E731
        if headless:
            wait_until(lambda: len(desktop.tray_icons()) == 1, what="the agent's tray icon")
            # After 16:00 the agent starts the due backup by itself; before, the tray menu forces it.
            waiting, starting = "status: Próximo backup em", "balloon: Iniciando backup"
            wait_until(lambda: waiting in agent.output() or starting in agent.output(), timeout=30,
                       what="the agent's first check")
            if starting not in agent.output():
                print("Choosing \"Forçar Backup Agora\" in the tray menu")
                shop.force_backup(desktop, agent)
            wait_until(finished, timeout=300, what="the backup to finish")
            time.sleep(1)
        else:
            print("The agent is in your tray. Before 16:00, choose \"Forçar Backup Agora\" in its menu;"
                  " from 16:00 it runs the backup by itself. Waiting for the backup...")
            wait_until(finished, timeout=3600, what="the backup to finish")

        say("The agent's log " + (shop.agent_log_path(root) or "(none written)"))
        print(shop.agent_log(root), end="")
        say("On the FTP server")
        for name in ftp.files():
            print(name)
            print(shop.describe_archive(os.path.join(ftp.home, name)))
        say("The store record now")
        print(shop.store_record(BUILD, data), end="")
        say("The staging folder " + os.path.join(root, "Backup"))
        for name in sorted(os.listdir(os.path.join(root, "Backup"))):
            print("  " + name)

        if headless:
            print("\nChoosing \"Finalizar Backup Vitrano\" in the tray menu")
            shop.end_agent(desktop, agent)
            print("The agent ended with exit code %d" % agent.wait(15))
    finally:
        for stop in reversed(started):
            stop()


if __name__ == "__main__":
    main()
