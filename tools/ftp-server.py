#!/usr/bin/python3
"""A local FTP server for tests, benchmarks and demos of the agent's upload.

Serves on 127.0.0.1 with one user whose home folder is given; prints "READY <port>" once it
listens (port 0 picks a free one) and stops cleanly on SIGTERM. A program that can neither read
its output nor signal it (a Windows test under Wine) names a ready file, which receives the same
line, and a stop file, whose appearance stops the server (the ready file then goes). Accepts "OPTS UTF8 ON" as
the hosting servers do, so that file names travel in UTF-8. For tests of the agent's faults it can refuse
uploads or renames, cut the first upload short, and send downloads short of the size it reports.
With a certificate it offers explicit TLS on the control connection (pyftpdlib's TLS_FTPHandler, whose
data connections refuse a resumed TLS session: pure-ftpd serves the tests of TLS transfers), and it can
write every command line it receives to a file, to show what a client did or did not send.
"""

import argparse
import logging
import os
import signal
import sys
import tempfile

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer


class CuttingDTPHandler(ThrottledDTPHandler):
    """Drops the first upload's data connection once cut_after bytes have arrived, as a server whose
    connection breaks does: what arrived stays in the file, and the client is told 426. Takes at most
    read_limit bytes a second when it is set (a slow link)."""

    cut_after = None
    # The base class may close a connection from its own base's constructor, before it sets this.
    _throttler = None

    def handle_read(self):
        super().handle_read()
        cut_after = CuttingDTPHandler.cut_after
        if cut_after is not None and not self._closed and self.tot_bytes_received >= cut_after:
            CuttingDTPHandler.cut_after = None
            self._resp = ("426 Connection closed; transfer aborted.", logging.info)
            self.close()

    handle_read_event = handle_read  # as the base class binds it


class UploadHandler(FTPHandler):
    refuse_stor = False
    refuse_rename = False
    refuse_rename_over = False
    short_downloads = None
    dtp_handler = CuttingDTPHandler

    command_log = None

    def pre_process_command(self, line, cmd, arg):
        if self.command_log:
            with open(self.command_log, "a", encoding="utf-8") as log:
                log.write(line + "\n")
        super().pre_process_command(line, cmd, arg)

    def ftp_OPTS(self, line):
        if line.strip().upper() in ("UTF8 ON", "UTF-8 NLST"):
            self.respond("200 Always in UTF8 mode.")
        else:
            super().ftp_OPTS(line)

    def ftp_STOR(self, file, mode="w"):
        if self.refuse_stor:
            self.respond("550 Permission denied.")
            return None
        return super().ftp_STOR(file, mode)

    def ftp_RETR(self, file):
        if self.short_downloads is None:
            return super().ftp_RETR(file)
        # The first bytes only, from a copy outside the home folder, and then "226" as for all of it.
        with open(file, "rb") as f:
            head = f.read(self.short_downloads)
        with tempfile.NamedTemporaryFile(delete=False) as copy:
            copy.write(head)
        try:
            return super().ftp_RETR(copy.name)
        finally:
            os.remove(copy.name)

    def ftp_RNTO(self, path):
        if self.refuse_rename or (self.refuse_rename_over and os.path.exists(path)):
            self._rnfr = None
            self.respond("550 Permission denied.")
            return None
        return super().ftp_RNTO(path)


def passive_range(text):
    first, last = (int(part) for part in text.split("-"))
    if not 0 < first <= last < 65536:
        raise argparse.ArgumentTypeError("expected FIRST-LAST")
    return range(first, last + 1)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--port", type=int, default=0, help="0 picks a free port")
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--home", required=True, help="the user's root folder")
    parser.add_argument("--passive-ports", type=passive_range, help="FIRST-LAST")
    parser.add_argument("--refuse-stor", action="store_true", help="answer every STOR with 550")
    parser.add_argument("--refuse-rename", action="store_true", help="answer every RNTO with 550")
    parser.add_argument("--refuse-rename-over", action="store_true",
                        help="answer RNTO with 550 when its target exists, as IIS does")
    parser.add_argument("--cut-first-upload-at", type=int, metavar="BYTES",
                        help="drop the first upload's data connection once BYTES have arrived")
    parser.add_argument("--upload-rate", type=int, metavar="BYTES",
                        help="take at most BYTES a second of each upload, as a slow link does")
    parser.add_argument("--short-downloads", type=int, metavar="BYTES",
                        help="send only the first BYTES of each download, and report it complete")
    parser.add_argument("--passive-address", help="the address passive replies name (default: its own)")
    parser.add_argument("--tls-certificate", help="a PEM file with key and certificate: offer AUTH TLS")
    parser.add_argument("--command-log", help="append every command line received to this file")
    parser.add_argument("--verbose", action="store_true", help="log every command")
    parser.add_argument("--ready-file", help="receives the READY line too")
    parser.add_argument("--stop-file", help="the server stops once this file exists")
    args = parser.parse_args()

    logging.basicConfig(level=logging.INFO if args.verbose else logging.WARNING, stream=sys.stderr)

    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.home, perm="elradfmwMT")
    UploadHandler.authorizer = authorizer
    UploadHandler.refuse_stor = args.refuse_stor
    UploadHandler.refuse_rename = args.refuse_rename
    UploadHandler.refuse_rename_over = args.refuse_rename_over
    UploadHandler.short_downloads = args.short_downloads
    CuttingDTPHandler.cut_after = args.cut_first_upload_at
    CuttingDTPHandler.read_limit = args.upload_rate or 0
    UploadHandler.masquerade_address = args.passive_address
    if args.passive_ports:
        UploadHandler.passive_ports = args.passive_ports

    UploadHandler.command_log = args.command_log
    handler = UploadHandler
    if args.tls_certificate:
        from pyftpdlib.handlers import TLS_FTPHandler

        class TlsUploadHandler(TLS_FTPHandler, UploadHandler):
            certfile = args.tls_certificate

        handler = TlsUploadHandler
    server = FTPServer(("127.0.0.1", args.port), handler)
    # SystemExit ends serve_forever, which then closes every connection.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    ready = "READY %d\n" % server.address[1]
    print(ready, end="", flush=True)
    if not args.stop_file:
        # A bounded poll: timers (the delayed 530 of a failed login) then run at least every 0.2 s,
        # not only when the loop's own estimate of the next one says so.
        server.serve_forever(timeout=0.2)
        return
    with open(args.ready_file + ".partial", "w") as f:
        f.write(ready)
    os.replace(args.ready_file + ".partial", args.ready_file)
    try:
        while not os.path.exists(args.stop_file):
            server.serve_forever(timeout=0.1, blocking=False)
    finally:
        server.close_all()
        os.remove(args.ready_file)


if __name__ == "__main__":
    main()
