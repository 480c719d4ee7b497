# loopback_suite.py FIXTURES CERT KEY LOG: the release feed's mirror and GitHub on 127.0.0.1:443
# over HTTPS, serving Orvo 1.0.0 as a portable ZIP and no release of the other apps; GitHub also
# lists the older Orvo 0.9.0, whose checksum is only in its "SHA256SUMS.txt". Writes "ready" to
# LOG once it listens, then one line per request ("HOST PATH STATUS", with " authorization" at the
# end when the request carried that header). The ZIPs go out slowly (about four seconds),
# so that a download can be watched. While a file LOG.mirror-down exists the mirror's feed
# answers HTTP 503; while a file LOG.newer exists and the fixtures hold an orvo-1.1.0.exe, the
# feed and GitHub publish Orvo 1.1.0 as the latest release. The fixtures' Windows Installer
# packages (APP-VERSION-windows-x64.msi) are the feed's releases of those apps: the lowest version
# of each, and its highest while LOG.newer exists. With LOOPBACK_FILES=N in the environment, each
# ZIP holds N small files of its version in place of the noise and goes out at once. With
# LOOPBACK_LONG=NAME, each ZIP also holds its version's text as NAME. The
# launcher's own releases are the folders FIXTURES/zelvanor-launcher/TAG (each file an asset,
# served at full speed); while a file LOG.launcher names a TAG, the feed offers that release as
# the launcher's latest, its assets without digests (a "SHA256SUMS.txt" among them carries them).
import glob, hashlib, io, json, os, random, re, ssl, sys, time, zipfile
from http.server import ThreadingHTTPServer, BaseHTTPRequestHandler

fixtures, cert, key, log = sys.argv[1:5]
REPO = "quenz/zelvanor"
FILES = int(os.environ.get("LOOPBACK_FILES", "0"))


def portable(version):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("orvo.exe", open(f"{fixtures}/orvo-{version}.exe", "rb").read())
        if FILES:
            for i in range(FILES):
                z.writestr(f"data/{i % 10}/f{i}.txt", f"Orvo {version}, file {i}\n" + version * 40)
        else:
            z.writestr("data/noise.bin", random.Random(7).randbytes(1 << 20))
        z.writestr("version.txt", version)
        if os.environ.get("LOOPBACK_LONG"):
            z.writestr(os.environ["LOOPBACK_LONG"], version)
    return f"orvo-{version}-windows-x64-portable.zip", buf.getvalue()


def download(tag, name):
    return f"https://github.com/{REPO}/releases/download/{tag}/{name}"


name, data = portable("1.0.0")
url = download("v1.0.0", name)
release = {
    "tag_name": "v1.0.0", "name": "Orvo 1.0.0", "draft": False, "prerelease": False,
    "published_at": "2025-11-01T10:00:00Z", "html_url": f"https://github.com/{REPO}/releases/tag/v1.0.0",
    "body": "Orvo 1.0.0",
    "assets": [{"name": name, "size": len(data), "browser_download_url": url,
                "digest": "sha256:" + hashlib.sha256(data).hexdigest()}],
}
old_name, old_data = portable("0.9.0")
old_sums = f"{hashlib.sha256(old_data).hexdigest()}  {old_name}\n".encode()
older = {
    "tag_name": "v0.9.0", "name": "Orvo 0.9.0", "draft": False, "prerelease": False,
    "published_at": "2025-09-01T10:00:00Z", "html_url": f"https://github.com/{REPO}/releases/tag/v0.9.0",
    "body": "Orvo 0.9.0",
    "assets": [{"name": old_name, "size": len(old_data), "browser_download_url": download("v0.9.0", old_name)},
               {"name": "SHA256SUMS.txt", "size": len(old_sums),
                "browser_download_url": download("v0.9.0", "SHA256SUMS.txt")}],
}
none = {"app_last_fetched": "2025-12-16T12:00:00Z", "latest_release": None}
feed = {"release_info": {"last_fetched": "2025-12-16T12:00:00Z", "apps": {
    "orvo": {"app_last_fetched": "2025-12-16T12:00:00Z", "latest_release": {
        "tag": "v1.0.0", "name": "Orvo 1.0.0", "published_at": release["published_at"],
        "html_url": release["html_url"], "prerelease": False, "notes_markdown": "Orvo 1.0.0",
        "assets": [{"name": name, "size_bytes": len(data), "download_url": url,
                    "sha256": hashlib.sha256(data).hexdigest()}]}},
    "benlo": none, "castren": none, "wefta": none, "zelvanor-launcher": none}},
    "important_notices": {"announcements": [], "alerts": []}}
# The Windows Installer packages among the fixtures, by app: (version, name, bytes), oldest first.
packages = {}
for path in glob.glob(f"{fixtures}/*-windows-x64.msi"):
    m = re.fullmatch(r"([a-z]+)-(\d+)\.(\d+)\.(\d+)-windows-x64\.msi", os.path.basename(path))
    if m:
        packages.setdefault(m[1], []).append(((int(m[2]), int(m[3]), int(m[4])), m[0], open(path, "rb").read()))


def publish(document, app, package):
    version = ".".join(map(str, package[0]))
    document["release_info"]["apps"][app] = {"app_last_fetched": "2025-12-16T12:00:00Z", "latest_release": {
        "tag": f"v{version}", "name": f"{app.capitalize()} {version}", "published_at": "2025-12-01T10:00:00Z",
        "html_url": f"https://github.com/{REPO}/releases/tag/v{version}", "prerelease": False,
        "notes_markdown": f"{app.capitalize()} {version}",
        "assets": [{"name": package[1], "size_bytes": len(package[2]), "download_url": download(f"v{version}", package[1]),
                    "sha256": hashlib.sha256(package[2]).hexdigest()}]}}


for app, found in packages.items():
    found.sort()
    publish(feed, app, found[0])
files = {
    "/mirror/release_info.json": json.dumps(feed).encode(),
    f"/repos/{REPO}/releases": json.dumps([release, older]).encode(),
    f"/repos/{REPO}/releases/latest": json.dumps(release).encode(),
    f"/{REPO}/releases/download/v1.0.0/{name}": data,
    f"/{REPO}/releases/download/v0.9.0/{old_name}": old_data,
    f"/{REPO}/releases/download/v0.9.0/SHA256SUMS.txt": old_sums,
}
# With an orvo-1.1.0.exe among the fixtures, Orvo 1.1.0 is published while a file LOG.newer exists.
newer = {}
if os.path.exists(f"{fixtures}/orvo-1.1.0.exe"):
    new_name, new_data = portable("1.1.0")
    new_url = download("v1.1.0", new_name)
    newest = dict(release, tag_name="v1.1.0", name="Orvo 1.1.0", published_at="2025-12-01T10:00:00Z",
                  html_url=f"https://github.com/{REPO}/releases/tag/v1.1.0", body="Orvo 1.1.0",
                  assets=[{"name": new_name, "size": len(new_data), "browser_download_url": new_url,
                           "digest": "sha256:" + hashlib.sha256(new_data).hexdigest()}])
    new_feed = json.loads(json.dumps(feed))
    new_feed["release_info"]["apps"]["orvo"]["latest_release"] = {
        "tag": "v1.1.0", "name": "Orvo 1.1.0", "published_at": newest["published_at"],
        "html_url": newest["html_url"], "prerelease": False, "notes_markdown": "Orvo 1.1.0",
        "assets": [{"name": new_name, "size_bytes": len(new_data), "download_url": new_url,
                    "sha256": hashlib.sha256(new_data).hexdigest()}]}
    newer = {
        "/mirror/release_info.json": json.dumps(new_feed).encode(),
        f"/repos/{REPO}/releases": json.dumps([newest, release, older]).encode(),
        f"/repos/{REPO}/releases/latest": json.dumps(newest).encode(),
        f"/{REPO}/releases/download/v1.1.0/{new_name}": new_data,
    }
for app, found in packages.items():
    for package in found:
        files[f"/{REPO}/releases/download/v{'.'.join(map(str, package[0]))}/{package[1]}"] = package[2]
if packages:
    newest_feed = json.loads(newer.get("/mirror/release_info.json", files["/mirror/release_info.json"]))
    for app, found in packages.items():
        publish(newest_feed, app, found[-1])
    newer["/mirror/release_info.json"] = json.dumps(newest_feed).encode()

LAUNCHER_REPO = "quenz/zelvanor-launcher"
launcher = {}
for tag in sorted(os.listdir(f"{fixtures}/zelvanor-launcher") if os.path.isdir(f"{fixtures}/zelvanor-launcher") else []):
    folder = f"{fixtures}/zelvanor-launcher/{tag}"
    assets = []
    for asset in sorted(os.listdir(folder)):
        body = open(f"{folder}/{asset}", "rb").read()
        url = f"https://github.com/{LAUNCHER_REPO}/releases/download/{tag}/{asset}"
        files[f"/{LAUNCHER_REPO}/releases/download/{tag}/{asset}"] = body
        assets.append({"name": asset, "size_bytes": len(body), "download_url": url})
    launcher[tag] = {"tag": tag, "name": f"Zelvanor Launcher {tag}", "published_at": "2025-12-10T10:00:00Z",
                     "html_url": f"https://github.com/{LAUNCHER_REPO}/releases/tag/{tag}", "prerelease": False,
                     "notes_markdown": f"Zelvanor Launcher {tag}", "assets": assets}


def with_launcher(body):
    try:
        tag = open(log + ".launcher").read().strip()
    except OSError:
        return body
    doc = json.loads(body)
    doc["release_info"]["apps"]["zelvanor-launcher"] = {"app_last_fetched": "2025-12-16T12:00:00Z",
                                                         "latest_release": launcher[tag]}
    return json.dumps(doc).encode()


class Handler(BaseHTTPRequestHandler):
    def do_GET(self):
        path = self.path.split("?")[0]
        body = files.get(path)
        if os.path.exists(log + ".newer"):
            body = newer.get(path, body)
        status = 200 if body is not None else 404
        if path == "/mirror/release_info.json" and os.path.exists(log + ".mirror-down"):
            body, status = None, 503
        elif path == "/mirror/release_info.json":
            body = with_launcher(body)
        with open(log, "a") as f:
            auth = " authorization" if self.headers.get("Authorization") else ""
            f.write(f"{self.headers.get('Host')} {self.path} {status}{auth}\n")
        self.send_response(status)
        self.send_header("Content-Length", str(len(body or b"")))
        self.end_headers()
        body = body or b""
        slow = self.path.endswith(".zip") and not FILES and not path.startswith(f"/{LAUNCHER_REPO}/")
        step = 1 << 16 if slow else len(body) or 1
        for at in range(0, len(body), step):
            self.wfile.write(body[at:at + step])
            if step < len(body):
                time.sleep(0.25)

    def log_message(self, *args):
        pass


server = ThreadingHTTPServer(("127.0.0.1", 443), Handler)
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(cert, key)
server.socket = ctx.wrap_socket(server.socket, server_side=True)
open(log, "a").write("ready\n")
server.serve_forever()
