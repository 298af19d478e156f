"""Runs the commands and URLs of README.md as written, so that the README cannot drift
from what the tree does.

Arguments: the source folder and the build folder. The README's code blocks (lines indented
by four blanks) are read in order, lines ending in a backslash joined:
- `build/bin/ovra-host ...`, `mkdir -p ...` and `curl ...` lines are run by the shell in a
  work folder holding a copy of samples/ and links to the build's bin/, lib/ and Resources/,
  and must exit 0 (curl with --fail, so an HTTP error fails it); a `serve` command is
  started in the background instead, on a free port of 127.0.0.1 standing for the port the
  README names (--port, else 8080), and stopped at the end;
- `http://127.0.0.1:PORT/...` lines are asked with GET from the server started for PORT and
  must answer 200 with a body that is no JSON error;
- `bash scripts/...` (they install packages and need a terminal) and the Release benchmarks
  (`cmake ... build-rel`, `build-rel/bin/...`) are not run.
Prints each line with its result and closes with "N passed, N failed"; exit code 1 when any
failed or when the README has nothing to run."""
import json
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.parse
import urllib.request

SOURCE, BUILD = sys.argv[1:3]
COMMAND_TIMEOUT = 180
URL_TIMEOUT = 60


def readme_lines(path):
    """The lines of the README's indented code blocks, continuation lines joined."""
    lines, previous_blank = [], True
    with open(path, encoding="utf-8") as readme:
        text = readme.read().split("\n")
    joined = ""
    in_block = False
    for line in text:
        if line.startswith("    ") and (in_block or previous_blank):
            in_block = True
            part = line[4:].rstrip()
            if part.endswith("\\"):
                joined += part[:-1].rstrip() + " "
                continue
            joined += part
            lines.append(joined.strip())
            joined = ""
        elif line.strip():
            in_block = False
        previous_blank = not line.strip()
    return [line for line in lines if line]


def kind_of(line):
    if line.startswith("build/bin/ovra-host "):
        return "serve" if " serve " in " " + line + " " else "command"
    if line.startswith("mkdir -p ") or line.startswith("curl "):
        return "command"
    if line.startswith("http://127.0.0.1:"):
        return "url"
    if line.startswith("bash scripts/") or line.startswith("build-rel/") or line.startswith("cmake "):
        return "skip"
    return None


def work_folder():
    root = tempfile.mkdtemp(prefix="ovra-readme-")
    shutil.copytree(os.path.join(SOURCE, "samples"), os.path.join(root, "samples"), symlinks=True)
    os.makedirs(os.path.join(root, "build"))
    for name in ("bin", "lib", "Resources"):
        if os.path.exists(os.path.join(BUILD, name)):
            os.symlink(os.path.join(BUILD, name), os.path.join(root, "build", name))
    return root


class Servers:
    """The `serve` commands of the README, each on a free port standing for the README's."""

    def __init__(self, root):
        self.root = root
        self.ports = {}
        self.processes = []

    def start(self, line):
        words = shlex.split(line)
        readme_port = "8080"
        if "--port" in words:
            at = words.index("--port")
            readme_port = words[at + 1]
            del words[at:at + 2]
        words += ["--port", "0"]
        log = tempfile.TemporaryFile(mode="w+")
        process = subprocess.Popen(words, cwd=self.root, stdout=log, stderr=subprocess.STDOUT,
                                   start_new_session=True)
        self.processes.append((process, log))
        deadline = time.time() + 60
        while time.time() < deadline:
            log.seek(0)
            found = re.search(r"listening on http://127\.0\.0\.1:(\d+)/", log.read())
            if found:
                self.ports[readme_port] = found.group(1)
                return True, ""
            if process.poll() is not None:
                break
            time.sleep(0.1)
        log.seek(0)
        return False, log.read()[-2000:]

    def rewrite(self, text):
        def port(match):
            return "127.0.0.1:" + self.ports.get(match.group(1), match.group(1))
        return re.sub(r"127\.0\.0\.1:(\d+)", port, text)

    def stop(self):
        for process, log in self.processes:
            if process.poll() is None:
                process.send_signal(signal.SIGINT)
                try:
                    process.wait(timeout=30)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
            log.close()


def ask(url):
    """GET the URL with what a browser percent-encodes encoded; (ok, why)."""
    parts = urllib.parse.urlsplit(url)
    query = urllib.parse.quote(parts.query, safe="=&%,:+*()'!/?$;@~")
    target = urllib.parse.urlunsplit((parts.scheme, parts.netloc, parts.path, query, ""))
    try:
        with urllib.request.urlopen(target, timeout=URL_TIMEOUT) as reply:
            status, body = reply.status, reply.read()
    except urllib.error.HTTPError as error:
        return False, "HTTP %d: %s" % (error.code, error.read()[:300])
    except OSError as error:
        return False, str(error)
    if status != 200 or not body:
        return False, "HTTP %d, %d bytes" % (status, len(body))
    try:
        document = json.loads(body)
        if isinstance(document, dict) and "error" in document:
            return False, body[:300]
    except (ValueError, UnicodeDecodeError):
        pass
    return True, ""


def main():
    lines = readme_lines(os.path.join(SOURCE, "README.md"))
    root = work_folder()
    servers = Servers(root)
    passed = failed = 0
    try:
        for line in lines:
            kind = kind_of(line)
            if kind in (None, "skip"):
                continue
            if kind == "serve":
                ok, why = servers.start(line)
            elif kind == "url":
                ok, why = ask(servers.rewrite(line))
            else:
                try:
                    run = subprocess.run(servers.rewrite(line), shell=True, cwd=root, capture_output=True,
                                         timeout=COMMAND_TIMEOUT)
                    ok = run.returncode == 0 and b"<faultstring>" not in run.stdout
                    why = "exit %d: %s" % (run.returncode, (run.stderr or run.stdout)[-600:].decode("utf-8", "replace"))
                except subprocess.TimeoutExpired:
                    ok, why = False, "no end within %d s" % COMMAND_TIMEOUT
            if ok:
                passed += 1
                print("ok:", line)
            else:
                failed += 1
                print("FAILED:", line)
                print("   ", why)
    finally:
        servers.stop()
        shutil.rmtree(root, ignore_errors=True)
    print("%d passed, %d failed" % (passed, failed))
    return 0 if failed == 0 and passed > 0 else 1


if __name__ == "__main__":
    sys.exit(main())
