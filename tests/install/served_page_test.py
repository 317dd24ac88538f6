#!/usr/bin/python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""The page as it ships, on a real web server: installed with ./dev install into a temporary
prefix, or unpacked from the .deb (dpkg-deb -x), then served by Debian's nginx on a loopback
port with a configuration of its own in a temporary folder, and driven in headless Chromium by
the page's own tests: the form filled in gives the headless host's file, a screen reader hears
the field's rules and the notice's explanation. Every request the browser made is answered.

  served_page_test.py --mode install --dev DEV --build PACKAGE_DIR --page-test web_page_test.py ...
  served_page_test.py --mode deb --deb FILE.deb --page-test web_page_test.py ...
The rest (--headless-file, --notice-conf, --programs) goes to the page's tests."""
import argparse
import getpass
import glob
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

PAGE = "share/artgroup-programs/page"
# The page's tests that show what a user of a served page meets.
PAGE_TESTS = ["Page.test_filled_form_is_offered_as_the_headless_hosts_file",
              "Page.test_screen_reader_reads_the_fields",
              "Page.test_first_sight",
              "Page.test_roster_scroll_is_not_announced"]

CONFIG = """\
daemon off;
{user}
pid {tmp}/nginx.pid;
error_log {tmp}/error.log;
events {{ worker_connections 64; }}
http {{
  include /etc/nginx/mime.types;
  log_format served '$status $request_method $request_uri';
  access_log {tmp}/access.log served;
  client_body_temp_path {tmp}/body;
  proxy_temp_path {tmp}/proxy;
  fastcgi_temp_path {tmp}/fastcgi;
  uwsgi_temp_path {tmp}/uwsgi;
  scgi_temp_path {tmp}/scgi;
  server {{
    listen 127.0.0.1:{port};
    root {root};
  }}
}}
"""


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def answers(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=1):
            return True
    except OSError:
        return False


def start_nginx(root, tmp):
    """nginx serving `root` on a free loopback port; returns the process and the port. A port
    taken between choosing and binding it is chosen again."""
    # As root the workers would drop to nobody, who cannot read a private temporary folder.
    user = f"user {getpass.getuser()};" if os.geteuid() == 0 else ""
    for _ in range(5):
        port = free_port()
        conf = os.path.join(tmp, "nginx.conf")
        with open(conf, "w") as f:
            f.write(CONFIG.format(user=user, tmp=tmp, port=port, root=root))
        nginx = subprocess.Popen(["/usr/sbin/nginx", "-p", tmp, "-e", os.path.join(tmp, "error.log"), "-c", conf])
        end = time.monotonic() + 30
        while time.monotonic() < end and nginx.poll() is None and not answers(port):
            time.sleep(0.05)
        if nginx.poll() is None and answers(port):
            return nginx, port
        stop(nginx)
        with open(os.path.join(tmp, "error.log")) as f:
            log = f.read()
        if "Address already in use" not in log:
            raise RuntimeError(f"nginx did not start:\n{log}")
    raise RuntimeError("nginx found no free port")


def stop(nginx):
    if nginx.poll() is None:
        nginx.terminate()
        try:
            nginx.wait(timeout=30)
        except subprocess.TimeoutExpired:
            nginx.kill()
            nginx.wait()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--mode", choices=["install", "deb"], required=True)
    ap.add_argument("--dev", help="./dev, for install")
    ap.add_argument("--build", help="the PACKAGE_DIR ./dev install builds in, for install")
    ap.add_argument("--deb", help="the package, or a glob naming one, for deb")
    ap.add_argument("--page-test", required=True)
    args, rest = ap.parse_known_args()
    if not shutil.which("nginx") and not os.path.exists("/usr/sbin/nginx"):
        print("FAIL: nginx is not installed (./dev test installs nginx-light)")
        return 1
    with tempfile.TemporaryDirectory(prefix="served-page-") as tmp:
        os.chmod(tmp, 0o755)
        if args.mode == "install":
            prefix = os.path.join(tmp, "prefix")
            env = dict(os.environ, PACKAGE_DIR=args.build)
            subprocess.run([args.dev, "install", prefix], check=True, env=env, stdout=subprocess.DEVNULL)
            root = os.path.join(prefix, PAGE)
        else:
            debs = glob.glob(args.deb)
            if len(debs) != 1:
                print(f"FAIL: {args.deb} names {len(debs)} packages")
                return 1
            unpacked = os.path.join(tmp, "unpacked")
            subprocess.run(["dpkg-deb", "-x", debs[0], unpacked], check=True)
            root = os.path.join(unpacked, "usr", PAGE)
        if not os.path.exists(os.path.join(root, "index.html")):
            print(f"FAIL: no page in {root}")
            return 1
        server = os.path.join(tmp, "server")
        os.mkdir(server)
        nginx, port = start_nginx(root, server)
        try:
            # The served folder also gives the tests the page's facts, as shipped.
            page = subprocess.run([sys.executable, args.page_test, "--address", f"http://127.0.0.1:{port}/",
                                   "--page", root, *rest, *PAGE_TESTS])
        finally:
            stop(nginx)
        with open(os.path.join(server, "access.log")) as f:
            requests = [line.split() for line in f if line.strip()]
        status = page.returncode
        unanswered = [r for r in requests if not r[0].startswith(("2", "3"))]
        for r in unanswered:
            print(f"FAIL: not answered: {' '.join(r)}")
        asked = {r[2] for r in requests}
        for needed in ("/appform-facts.json", "/appform.wasm", "/rosterview.wasm"):
            if needed not in asked:
                print(f"FAIL: the page never asked for {needed}")
                status = status or 1
        print(f"nginx answered {len(requests)} requests for the page in {root}, {len(unanswered)} with an error")
        return 1 if unanswered else status


if __name__ == "__main__":
    sys.exit(main())
