# kill.py WORK PREFIX DRIVER.exe CA RUNS SEED -- WINE...: the backend of the Windows build
# (tools/backend_driver) killed at random moments of a portable update under Wine, then started
# again; and an update while the installed copy runs. Run by kill.sh, which owns the network, the
# loopback servers and the wineserver. The launcher's folders are C:\ZL of the prefix; Orvo lives
# in C:\ZL\data\apps\orvo, 1.0.0 there before each run, 1.1.0 the update.
#
# After each kill and the next start: the folder holds one version whole and "installed.json"
# names it, no staging folder is left, and a recorded 1.1.0 has left no download behind.
import hashlib, io, json, os, queue, random, shutil, signal, ssl, subprocess, sys, threading, time
import urllib.request, zipfile

work, prefix, driver_exe, ca, runs, seed = sys.argv[1:7]
wine = sys.argv[sys.argv.index("--") + 1:]
runs, seed = int(runs), int(seed)
root = os.path.join(prefix, "drive_c", "ZL")
template = os.path.join(work, "template")
folder = os.path.join(root, "data", "apps", "orvo")
staging = os.path.join(root, "cache", "staging")
downloads = os.path.join(root, "cache", "downloads")
record_file = os.path.join(root, "data", "installed.json")
marker = os.path.join(work, "marker.txt")
stay = os.path.join(work, "stay")
TIMEOUT = 180


def fail(text):
    print(f"FAIL: {text} (seed {seed}, ZL_KILL_SEED)", flush=True)
    sys.exit(1)


def win(path):
    return "Z:" + path.replace("/", "\\")


class Driver:
    """backend_driver.exe under Wine: commands in, events out, its standard error in WORK."""

    def __init__(self, name):
        env = dict(os.environ, ZL_MARKER_FILE=win(marker), ZL_MARKER_STAY=win(stay))
        self.name = name
        self.p = subprocess.Popen(
            wine + [driver_exe, "--root", "C:\\ZL", "--trust-file", win(ca), "--log", "info"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            stderr=open(os.path.join(work, "driver.log"), "ab"), env=env)
        self.events = queue.Queue()
        self.seen = []
        self.done = threading.Event()  # Orvo's job sent its Finished
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.p.stdout:
            try:
                e = json.loads(line)
            except ValueError:  # the end of a killed driver's output
                continue
            if of_orvo("Finished")(e):
                self.done.set()
            self.events.put(e)
        self.events.put(None)

    def send(self, command):
        self.p.stdin.write((json.dumps(command) + "\n").encode())
        self.p.stdin.flush()

    def until(self, want, what):
        deadline = time.monotonic() + TIMEOUT
        while True:
            try:
                e = self.events.get(timeout=max(0.0, deadline - time.monotonic()))
            except queue.Empty:
                fail(f"{self.name}: no {what} within {TIMEOUT} s; events: {self.seen[-8:]}")
            if e is None:
                fail(f"{self.name}: the driver ended before {what}; events: {self.seen[-8:]}")
            self.seen.append(e)
            if want(e):
                return e

    def finish(self):
        self.p.stdin.close()
        try:
            return self.p.wait(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            self.kill()
            fail(f"{self.name}: the driver did not end")

    def kill(self):
        # The Windows process is this Unix process (wine execs its loader): a kill as from the
        # task manager's End task, or a power cut for the files.
        os.kill(self.p.pid, signal.SIGKILL)
        self.p.wait()


def of_orvo(kind):
    return lambda e: e.get("type") == kind and e.get("app") == "orvo"


def check_and(command, name):
    d = Driver(name)
    d.send({"type": "Check", "force": True})
    d.until(lambda e: e.get("type") == "CheckFinished", "end of the check")
    d.send(command)
    return d


def finished(d):
    return d.until(of_orvo("Finished"), "end of the job")["outcome"]


def tree(path):
    out = {}
    for top, _, files in os.walk(path):
        for f in files:
            full = os.path.join(top, f)
            out[os.path.relpath(full, path)] = hashlib.sha256(open(full, "rb").read()).hexdigest()
    return out


def recorded():
    try:
        r = json.load(open(record_file)).get("apps", {}).get("orvo")
    except FileNotFoundError:
        return None
    return r and r.get("version")


def left_in(path):
    return sorted(os.listdir(path)) if os.path.isdir(path) else []


# What each version's ZIP holds, as the mirror serves it.
ctx = ssl.create_default_context(cafile=ca)


def fetch(url):
    return urllib.request.urlopen(url, context=ctx, timeout=60).read()


def versions():
    out = {}
    for r in json.loads(fetch("https://api.github.com/repos/quenz/zelvanor/releases")):
        a = r["assets"][0]
        with zipfile.ZipFile(io.BytesIO(fetch(a["browser_download_url"]))) as z:
            out[r["tag_name"].lstrip("v")] = {
                n.replace("/", os.sep): hashlib.sha256(z.read(n)).hexdigest()
                for n in z.namelist() if not n.endswith("/")}
    return out


def reset():
    shutil.rmtree(root, ignore_errors=True)
    shutil.copytree(template, root, symlinks=True)


# Orvo 1.0.0 installed by the launcher: the state every run starts from.
shutil.rmtree(root, ignore_errors=True)
d = check_and({"type": "Install", "app": "orvo"}, "first install")
outcome = finished(d)
if "ok" not in outcome:
    fail(f"the first install: {outcome}")
if d.finish() != 0:
    fail("the first install's driver ended with an error")
old = versions()["1.0.0"]
if tree(folder) != old or recorded() != "1.0.0":
    fail(f"the first install left {len(tree(folder))} files, recorded {recorded()}")
shutil.copytree(root, template, symlinks=True)
open(os.path.join(work, "server.log.newer"), "w").close()
new = versions()["1.1.0"]
print(f"ok: Orvo 1.0.0 installed, {len(old)} files; 1.1.0 holds {len(new)}", flush=True)


def journal_written():
    return any(os.path.exists(os.path.join(staging, s, "journal")) for s in left_in(staging))


def update(delay=None, from_journal=False):
    """The update of Orvo; killed DELAY seconds after its download starts (or after the app
    folder starts to change). Uncut, gives the seconds to the journal and from there to the end."""
    d = check_and({"type": "Install", "app": "orvo"}, "update")
    d.until(of_orvo("Progress"), "the job's first progress")
    start = time.monotonic()
    journal = None
    if delay is None or from_journal:
        while not journal_written() and time.monotonic() - start < TIMEOUT:
            if d.done.is_set():
                break
            time.sleep(0.001)
        journal = time.monotonic()
    if delay is not None:
        time.sleep(delay)
        d.kill()
        return None
    outcome = finished(d)
    end = time.monotonic()
    if "ok" not in outcome:
        fail(f"the uncut update: {outcome}")
    if d.finish() != 0:
        fail("the uncut update's driver ended with an error")
    return journal - start, end - journal


def restart():
    d = Driver("restart")
    if d.finish() != 0:
        fail(f"the start after a kill ended with an error (exit status {d.p.returncode})")


# One uncut update measures where to aim the kills.
reset()
t0 = time.monotonic()
to_journal, tail = update()
uncut = time.monotonic() - t0
if tree(folder) != new or recorded() != "1.1.0" or left_in(staging) or left_in(downloads):
    fail("the uncut update did not leave 1.1.0 whole and alone")
print(f"ok: uncut update in {uncut:.1f} s ({to_journal:.2f} s to the journal, {tail:.2f} s from there)",
      flush=True)

random.seed(seed)
tally = {"1.0.0": 0, "1.1.0": 0}
mended = 0
for run in range(runs):
    reset()
    # Half the kills anywhere, half in the part where the app folder changes.
    from_journal = run % 2 == 1
    delay = random.uniform(0, tail * 1.1) if from_journal else random.uniform(0, (to_journal + tail) * 1.1)
    where = "after the folder started to change" if from_journal else "after the download started"
    update(delay, from_journal)
    cut = tree(folder)
    restart()
    version = recorded()
    now = tree(folder)
    want = {"1.0.0": old, "1.1.0": new}.get(version)
    what = f"run {run}: killed {delay:.3f} s {where}"
    if want is None or now != want:
        fail(f"{what}: the record names {version}, the folder holds {len(now)} files that are not it")
    if left_in(staging):
        fail(f"{what}: staging folders left: {left_in(staging)}")
    if version == "1.1.0" and left_in(downloads):
        fail(f"{what}: the installed download stayed: {left_in(downloads)}")
    tally[version] += 1
    mended += cut != now
    print(f"ok: {what}: {version} whole{' (put right at the start)' if cut != now else ''}", flush=True)
print(f"ok: {runs} kills: {tally['1.0.0']} left 1.0.0, {tally['1.1.0']} left 1.1.0, {mended} put right at "
      "the next start", flush=True)

# An update while Orvo runs (its executable open): refused before anything changes.
reset()
d = Driver("launch")
# Once the start's detection has found the copy.
d.p.stdin.write(b"wait\n")
d.send({"type": "Launch", "app": "orvo"})
deadline = time.monotonic() + TIMEOUT
while not (os.path.exists(marker) and "1.0.0 started" in open(marker).read()):
    if time.monotonic() > deadline or d.done.is_set():
        fail(f"Orvo did not start; events: {[e for e in list(d.events.queue) if e.get('app') == 'orvo']}")
    time.sleep(0.1)
# The launcher asks the system's task list (tasklist.exe) whether Orvo runs. Wine 8's tasklist is
# a stub that lists nothing, so there only Windows' hold on a running executable stops the
# update: it must fail with the system's text before anything is lost, not half-way.
listed = subprocess.run(wine + ["C:\\windows\\system32\\tasklist.exe", "/FI", "IMAGENAME eq orvo.exe", "/NH",
                                "/FO", "CSV"], capture_output=True, timeout=TIMEOUT).stdout
d.send({"type": "Check", "force": True})
d.until(lambda e: e.get("type") == "CheckFinished", "end of the check")
d.send({"type": "Install", "app": "orvo"})
outcome = finished(d)
running = "Orvo is running. Quit it, then try again."
if b"orvo.exe" in listed.lower():
    if outcome.get("error") != running:
        fail(f"the update of a running Orvo: {outcome}, not {running!r}")
else:
    print("    Wine's tasklist.exe lists no process (a stub): the running check can't see Orvo", flush=True)
    if "ok" in outcome or "could not restore" in outcome["error"]:
        fail(f"the update of a running Orvo: {outcome}")
if tree(folder) != old or recorded() != "1.0.0" or left_in(staging):
    fail(f"the refused update changed the folder, the record or left staging: {left_in(staging)}")
print(f"ok: the update of a running Orvo refused ({outcome['error']}), 1.0.0 whole", flush=True)
open(stay, "w").close()
deadline = time.monotonic() + 60
while True:
    d.send({"type": "Install", "app": "orvo"})
    outcome = finished(d)
    if "ok" in outcome or time.monotonic() > deadline:
        break
    time.sleep(1)
if "ok" not in outcome or tree(folder) != new or recorded() != "1.1.0":
    fail(f"the update once Orvo ended: {outcome}")
if d.finish() != 0:
    fail("the last driver ended with an error")
print("ok: once Orvo ended, the update went through", flush=True)
