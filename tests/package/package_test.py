#!/usr/bin/env python3
"""The Debian package `kavimo`: builds it with CPack from the build tree into a
temporary folder (or takes the package named by KAVIMO_PACKAGE), unpacks it
with dpkg-deb into a temporary root and checks its control fields and files:
the program and its hardening, the desktop entry (desktop-file-validate), the
AppStream metainfo (appstreamcli), the icons of the hicolor theme, the
manual, the manual page (man), the copyright file and changelog, and the
spell checker's word list, where the program looks for them; lintian finds
no error and no warning. Then dpkg installs it into a root of its own, the
installed program starts from the desktop entry's Exec line (root: in a
network namespace) and dpkg removes it again, leaving nothing behind.

Environment: CPACK, KAVIMO_BUILD, KAVIMO_SOURCE, KAVIMO_VERSION, KAVIMO (the
program in the build tree), KAVIMO_PREPARE; KAVIMO_PACKAGE optional. Exits
77 (skipped) on a machine without dpkg.
"""
import glob
import gzip
import html.parser
import json
import re
import os
import shutil
import stat
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import xml.etree.ElementTree as ET

ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)
MANUAL = "usr/share/kavimo/help"
DICTIONARY = "usr/share/kavimo/dictionary"
# The sound module the program loads at its first sound, from bin/../lib/kavimo/modules.
SOUND_MODULE = "usr/lib/kavimo/modules/kavimo-audio.so"
METAINFO = "usr/share/metainfo/invalid.kavimo.Kavimo.metainfo.xml"
MANPAGE = "usr/share/man/man1/kavimo.1.gz"
# The manual's pages that the contents must reach.
PAGES = ("getting-started.html", "sending.html", "folders.html", "flicks-and-replies.html",
         "servers-and-administration.html", "privacy-and-lock.html")


def run(*args, **kw):
    return subprocess.run(args, check=True, capture_output=True, text=True, **kw).stdout


class Links(html.parser.HTMLParser):
    """The local links, pictures and anchors of one page, and its title."""

    def __init__(self):
        super().__init__()
        self.refs, self.ids, self.title, self._in_title = [], set(), "", False

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if "id" in a:
            self.ids.add(a["id"])
        for key in ("href", "src"):
            v = a.get(key)
            if v and "://" not in v and not v.startswith("mailto:"):
                self.refs.append(v)
        self._in_title = tag == "title"

    def handle_endtag(self, tag):
        if tag == "title":
            self._in_title = False

    def handle_data(self, data):
        if self._in_title:
            self.title += data


def tree(root):
    """Every file, link and folder under root, as paths from it."""
    out = set()
    for folder, dirs, names in os.walk(root):
        for n in dirs + names:
            out.add("/" + os.path.relpath(os.path.join(folder, n), root))
    return {p for p in out if not p.startswith("/var/lib/dpkg")}


def desktop_would_start(entry):
    """Whether a desktop would start this entry: GLib's reading of it, which
    (as the desktops' autostart does) skips an entry whose TryExec program
    is missing."""
    # A refused entry comes back as None, or as a TypeError from the
    # binding's constructor.
    probe = "\n".join([
        "import sys, gi",
        "gi.require_version('Gio', '2.0')",
        "from gi.repository import Gio",
        "try:",
        "    sys.exit(0 if Gio.DesktopAppInfo.new_from_filename(sys.argv[1]) else 3)",
        "except TypeError:",
        "    sys.exit(3)",
    ])
    r = subprocess.run(["/usr/bin/python3", "-c", probe, entry], capture_output=True, text=True)
    if r.returncode not in (0, 3):
        raise AssertionError("GLib's desktop entry reader is missing (Debian python3-gi): " + r.stderr)
    return r.returncode == 0


class Package(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="kavimo-package-")
        cls.deb = os.environ.get("KAVIMO_PACKAGE", "")
        cls.built_here = not cls.deb
        if cls.built_here:
            out = os.path.join(cls.tmp, "out")
            started = time.monotonic()
            # The package whole, with the Depends line dpkg-shlibdeps finds
            # (lintian wants it): some 20 s for the large sanitizer build.
            r = subprocess.run([os.environ["CPACK"], "--config",
                                os.path.join(os.environ["KAVIMO_BUILD"], "CPackConfig.cmake"), "-B", out,
                                "-D", "CPACK_THREADS=0"],
                               capture_output=True, text=True)
            if r.returncode != 0:
                raise AssertionError("cpack failed:\n" + r.stdout + r.stderr)
            print("cpack: %.1f s" % (time.monotonic() - started))
            debs = glob.glob(os.path.join(out, "*.deb"))
            if len(debs) != 1:
                raise AssertionError("cpack made %r, not one package" % debs)
            cls.deb = debs[0]
        cls.root = os.path.join(cls.tmp, "root")
        run("dpkg-deb", "-x", cls.deb, cls.root)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def field(self, name):
        return run("dpkg-deb", "-f", self.deb, name).strip()

    def test_control_fields(self):
        self.assertEqual(self.field("Package"), "kavimo")
        self.assertEqual(self.field("Version"), os.environ["KAVIMO_VERSION"])
        self.assertEqual(self.field("Architecture"), run("dpkg", "--print-architecture").strip())
        self.assertEqual(self.field("Section"), "net")
        self.assertIn("<", self.field("Maintainer"))
        self.assertTrue(self.field("Description").startswith("messenger for an office"))
        depends = self.field("Depends")
        for lib in ("libqt6widgets6", "libqt6network6", "libsodium", "libc6"):
            self.assertIn(lib, depends)
        description = self.field("Description").splitlines()
        self.assertTrue(all(len(line) < 80 for line in description), description)
        recommends = self.field("Recommends")
        for package in ("avahi-daemon", "xdg-utils"):
            self.assertIn(package, recommends)
        self.assertEqual(os.path.basename(self.deb),
                         "kavimo_%s_%s.deb" % (os.environ["KAVIMO_VERSION"], self.field("Architecture")))

    def test_the_archive_is_owned_by_root_and_not_writable_by_others(self):
        for line in run("dpkg-deb", "-c", self.deb).splitlines():
            mode, owner, _size, _date, _time, path = line.split(None, 5)
            self.assertEqual(owner, "root/root", line)
            self.assertNotIn("w", mode[5] + mode[8], line)
            self.assertTrue(path.startswith("./usr/") or path == "./" or path == "./usr/", line)

    def files(self):
        out = set()
        for folder, _dirs, names in os.walk(self.root):
            for n in names:
                out.add(os.path.relpath(os.path.join(folder, n), self.root))
        return out

    def test_holds_exactly_the_program_entry_icons_manual_and_word_list(self):
        manual = {os.path.join(MANUAL, n) for n in os.listdir(os.path.join(os.environ["KAVIMO_SOURCE"],
                                                                             "resources", "help"))}
        expected = {"usr/bin/kavimo", SOUND_MODULE, "usr/share/applications/kavimo.desktop", DICTIONARY,
                    "usr/share/icons/hicolor/scalable/apps/kavimo.svg", METAINFO, MANPAGE,
                    "usr/share/doc/kavimo/copyright", "usr/share/doc/kavimo/changelog.gz"}
        expected |= {"usr/share/icons/hicolor/%dx%d/apps/kavimo.png" % (n, n) for n in ICON_SIZES}
        self.assertEqual(self.files(), expected | manual)

    def test_the_program(self):
        path = os.path.join(self.root, "usr/bin/kavimo")
        st = os.stat(path)
        self.assertTrue(stat.S_ISREG(st.st_mode))
        self.assertEqual(stat.S_IMODE(st.st_mode), 0o755)
        with open(path, "rb") as f:
            self.assertEqual(f.read(4), b"\x7fELF")

    def optimized(self):
        """Whether the program is an optimized build without sanitizers, as
        a package for users is."""
        if not self.built_here:
            return True
        with open(os.path.join(os.environ["KAVIMO_BUILD"], "CMakeCache.txt"), encoding="utf-8") as f:
            cache = dict(line.rstrip("\n").split("=", 1) for line in f
                         if "=" in line and not line.startswith(("#", "//")))
        return (cache.get("CMAKE_BUILD_TYPE:STRING") in ("Release", "RelWithDebInfo", "MinSizeRel")
                and cache.get("KAVIMO_SANITIZE:BOOL", "OFF") == "OFF")

    def test_the_program_is_hardened(self):
        path = os.path.join(self.root, "usr/bin/kavimo")
        for p in (path, os.path.join(self.root, SOUND_MODULE)):
            header = run("readelf", "-h", "-W", p)
            self.assertRegex(header, r"Type:\s+DYN", "position-independent")
            self.assertIn("GNU_RELRO", run("readelf", "-l", "-W", p))
            dynamic = run("readelf", "-d", "-W", p)
            self.assertRegex(dynamic, r"\(FLAGS\)\s+BIND_NOW|\(FLAGS_1\)\s+Flags:.*\bNOW\b")
        if self.optimized():
            symbols = run("readelf", "--dyn-syms", "-W", path)
            self.assertIn("__stack_chk_fail", symbols)
            self.assertRegex(symbols, r"__\w+_chk\b(?<!__stack_chk)", "fortified functions")

    def test_lintian_finds_no_error_or_warning(self):
        if not shutil.which("lintian"):
            self.skipTest("lintian is missing (Debian lintian; scripts/deps.sh --tests installs it)")
        r = subprocess.run(["lintian", "--display-info", "--no-tag-display-limit", self.deb],
                           capture_output=True, text=True)
        tags = [line for line in r.stdout.splitlines() if line[:2] in ("E:", "W:", "I:")]
        print("lintian: " + ("\n  ".join([""] + tags) if tags else "nothing"))
        bad = [t for t in tags if t[:2] in ("E:", "W:")]
        self.assertEqual(bad, [], r.stdout + r.stderr)
        self.assertIn(r.returncode, (0, 1), r.stderr)

    def test_the_metainfo_is_valid_and_names_the_desktop_entry(self):
        if not shutil.which("appstreamcli"):
            self.skipTest("appstreamcli is missing (Debian appstream; scripts/deps.sh --tests installs it)")
        path = os.path.join(self.root, METAINFO)
        r = subprocess.run(["appstreamcli", "validate", "--no-net", path], capture_output=True, text=True)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertNotRegex(r.stdout, r"(?m)^[EW]:", r.stdout)
        component = ET.parse(path).getroot()
        self.assertEqual(component.get("type"), "desktop-application")
        self.assertEqual(component.findtext("id") + ".metainfo.xml", os.path.basename(METAINFO))
        launchable = component.find("launchable")
        self.assertEqual((launchable.get("type"), launchable.text), ("desktop-id", "kavimo.desktop"))
        self.assertEqual(component.find("releases/release").get("version"), os.environ["KAVIMO_VERSION"])

    def test_the_manual_page_renders_the_options_files_and_code(self):
        if not shutil.which("man"):
            self.skipTest("man is missing (Debian man-db; scripts/deps.sh --tests installs it)")
        r = subprocess.run(["man", "--warnings", "-l", os.path.join(self.root, MANPAGE)], capture_output=True,
                           text=True, env=dict(os.environ, MANWIDTH="72", MAN_KEEP_FORMATTING="", LC_ALL="C.UTF-8"))
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        page = r.stdout
        for heading in ("NAME", "SYNOPSIS", "OPTIONS", "THE ADMINISTRATOR CODE", "FILES"):
            self.assertRegex(page, r"(?m)^%s$" % heading)
        # Every option of --help is on the page, the command of the code on a line of its own.
        usage = run(os.environ["KAVIMO"], "--help")
        for option in set(re.findall(r"--[a-z-]+", usage)):
            self.assertIn(option, page)
        self.assertRegex(page, r"(?m)^\s+kavimo --set-admin-code$")
        self.assertIn("kavimo5.desktop", page)

    def test_the_copyright_file_and_changelog(self):
        with open(os.path.join(self.root, "usr/share/doc/kavimo/copyright"), encoding="utf-8") as f:
            fields = f.read()
        self.assertTrue(fields.startswith("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"))
        self.assertRegex(fields, r"(?m)^Copyright: \d{4} ")
        with gzip.open(os.path.join(self.root, "usr/share/doc/kavimo/changelog.gz"), "rt", encoding="utf-8") as f:
            changelog = f.read()
        # The newest entry is this version's.
        self.assertTrue(changelog.startswith("kavimo (%s) " % os.environ["KAVIMO_VERSION"]), changelog[:80])
        self.assertRegex(changelog, r"(?m)^ -- .+ <.+>  \w{3}, \d\d \w{3} \d{4} \d\d:\d\d:\d\d [+-]\d{4}$")

    def test_installs_starts_from_its_entry_and_leaves_nothing_when_removed(self):
        # A root of its own for dpkg: an empty database, the system's
        # libraries from the machine itself.
        root = os.path.join(self.tmp, "system")
        admin = os.path.join(root, "var/lib/dpkg")
        for d in ("info", "updates", "triggers"):
            os.makedirs(os.path.join(admin, d))
        for n in ("status", "available"):
            open(os.path.join(admin, n), "w").close()
        before = tree(root)
        dpkg = ["dpkg", "--root=" + root, "--force-not-root", "--force-depends", "--force-script-chrootless"]
        run(*dpkg, "--install", self.deb)
        self.assertIn("ii  kavimo", run("dpkg-query", "--admindir=" + admin, "-l", "kavimo"))
        installed = tree(root) - before
        self.assertLessEqual({"/" + f for f in self.files()}, installed)

        # The desktop entry's Exec line, its program found on the installed PATH.
        entry = self.desktop_entry_of(os.path.join(root, "usr/share/applications/kavimo.desktop"))
        command = [a for a in entry["Exec"].split() if not a.startswith("%")]
        command[0] = os.path.join(root, "usr/bin", command[0])
        self.assertTrue(os.access(command[0], os.X_OK), command)
        autostart = None
        if os.geteuid() == 0 and shutil.which("ip") and os.environ.get("KAVIMO_PREPARE"):
            autostart = self.start_installed(command)
            self.assertTrue(desktop_would_start(autostart))

        run(*dpkg, "--remove", "kavimo")
        self.assertEqual(tree(root) - before, set(), "files left after removal")
        self.assertNotIn("ii  kavimo", subprocess.run(["dpkg-query", "--admindir=" + admin, "-l", "kavimo"],
                                                      capture_output=True, text=True).stdout)
        # The user's autostart entry stays (it is the user's), and the
        # desktop skips it now that its program is gone.
        if autostart:
            self.assertTrue(os.path.exists(autostart))
            self.assertFalse(desktop_would_start(autostart))

    def start_installed(self, command):
        """Starts the installed program as its entry says, with a prepared
        user, in a network namespace of its own; its main window shows and
        launch at login is turned on in Preferences. Returns the autostart
        entry it wrote."""
        ns = "kvpkg%d" % os.getpid()
        subprocess.run(["ip", "netns", "add", ns], check=True)
        try:
            subprocess.run(["ip", "-n", ns, "link", "set", "lo", "up"], check=True)
            home = os.path.join(self.tmp, "home")
            for d in ("data", "config", "run"):
                os.makedirs(os.path.join(home, d), mode=0o700)
            env = dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, "data"),
                       XDG_CONFIG_HOME=os.path.join(home, "config"), XDG_RUNTIME_DIR=os.path.join(home, "run"),
                       QT_QPA_PLATFORM="offscreen", KAVIMO_TEST_DRIVER="1")
            subprocess.run([os.environ["KAVIMO_PREPARE"], env["XDG_DATA_HOME"], env["XDG_CONFIG_HOME"], "Front Desk"],
                           check=True, env=env)
            proc = subprocess.Popen(["ip", "netns", "exec", ns] + command + ["--bind", "127.0.0.1"],
                                    stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env,
                                    text=True)
            try:
                def ask(cmd, **kw):
                    proc.stdin.write(json.dumps(dict(kw, cmd=cmd)) + "\n")
                    proc.stdin.flush()
                    for line in proc.stdout:
                        e = json.loads(line) if line.startswith("{") else {}
                        if e.get("event") in (cmd, "error"):
                            return e
                    raise AssertionError("kavimo ended:\n" + proc.stderr.read()[-3000:])

                for line in proc.stdout:
                    if line.startswith("{") and json.loads(line).get("event") == "ready":
                        break
                else:
                    raise AssertionError("kavimo never got ready:\n" + proc.stderr.read()[-3000:])
                self.assertTrue(ask("mainWindow").get("visible"))
                # The first start leaves the login items alone; the entry
                # comes when the user turns launch at login on.
                entry = os.path.join(env["XDG_CONFIG_HOME"], "autostart", "kavimo5.desktop")
                self.assertFalse(os.path.exists(entry))
                self.assertNotIn("error", ask("menu", name="EditPrefs").get("event"))
                deadline = time.monotonic() + 60
                while ask("click", window="WindowPrefs", control="launch_chk").get("event") == "error":
                    self.assertLess(time.monotonic(), deadline, "no Preferences window")
                    time.sleep(0.1)
                ask("click", window="WindowPrefs", control="ok_but")
                while not os.path.exists(entry):
                    self.assertLess(time.monotonic(), deadline, "no autostart entry")
                    time.sleep(0.1)
                autostart = self.desktop_entry_of(entry)
                self.assertEqual(autostart["TryExec"], command[0])
                self.assertEqual(autostart["Exec"], '"%s" --autostart' % command[0])
                self.assertEqual(autostart["Icon"], "kavimo")
                self.assertEqual(ask("quit").get("event"), "quit")
                self.assertEqual(proc.wait(120), 0)
                return entry
            finally:
                if proc.poll() is None:
                    proc.kill()
                    proc.wait()
                for stream in (proc.stdin, proc.stdout, proc.stderr):
                    stream.close()
        finally:
            subprocess.run(["ip", "netns", "del", ns], capture_output=True)

    def desktop_entry_of(self, path):
        entry = {}
        with open(path, encoding="utf-8") as f:
            for line in f:
                if "=" in line:
                    k, v = line.rstrip("\n").split("=", 1)
                    entry[k] = v
        return entry

    def desktop_entry(self):
        entry = {}
        with open(os.path.join(self.root, "usr/share/applications/kavimo.desktop"), encoding="utf-8") as f:
            for line in f:
                if "=" in line:
                    k, v = line.rstrip("\n").split("=", 1)
                    entry[k] = v
        return entry

    def test_the_desktop_entry_is_valid_and_starts_the_program(self):
        if not shutil.which("desktop-file-validate"):
            self.fail("desktop-file-validate is missing (Debian desktop-file-utils; scripts/deps.sh installs it)")
        r = subprocess.run(["desktop-file-validate", os.path.join(self.root, "usr/share/applications/kavimo.desktop")],
                           capture_output=True, text=True)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertEqual(r.stdout + r.stderr, "", "warnings or hints")
        e = self.desktop_entry()
        self.assertEqual(e["Type"], "Application")
        self.assertEqual(e["Name"], "Kavimo")
        self.assertTrue(os.path.isfile(os.path.join(self.root, "usr/bin", e["Exec"].split()[0])))
        self.assertEqual(e["Icon"], "kavimo")

    def test_the_icons_of_the_theme(self):
        for n in ICON_SIZES:
            with self.subTest(size=n):
                with open(os.path.join(self.root, "usr/share/icons/hicolor/%dx%d/apps/kavimo.png" % (n, n)), "rb") as f:
                    head = f.read(26)
                self.assertEqual(head[:8], b"\x89PNG\r\n\x1a\n")
                self.assertEqual(head[12:16], b"IHDR")
                width, height, depth, colour = struct.unpack(">IIBB", head[16:26])
                self.assertEqual((width, height), (n, n))
                self.assertEqual((depth, colour), (8, 6), "8-bit RGBA, so the ground is transparent")
        svg = ET.parse(os.path.join(self.root, "usr/share/icons/hicolor/scalable/apps/kavimo.svg")).getroot()
        self.assertEqual(svg.tag, "{http://www.w3.org/2000/svg}svg")

    def test_the_manual_is_where_the_program_finds_it_and_whole(self):
        # The program looks in share/kavimo/help of the folder above its own.
        program_folder = os.path.dirname(os.path.join(self.root, "usr/bin/kavimo"))
        manual = os.path.normpath(os.path.join(program_folder, "..", "share", "kavimo", "help"))
        self.assertEqual(manual, os.path.join(self.root, MANUAL))
        self.check_manual(manual)

    def test_the_sound_module_is_where_the_program_finds_it(self):
        # The program loads it from lib/kavimo/modules of the folder above its own,
        # and the build keeps it beside the program.
        program_folder = os.path.dirname(os.path.join(self.root, "usr/bin/kavimo"))
        module = os.path.normpath(os.path.join(program_folder, "..", "lib", "kavimo", "modules", "kavimo-audio.so"))
        self.assertEqual(module, os.path.join(self.root, SOUND_MODULE))
        self.assertIn("kavimoMakeQtAudio", run("readelf", "--dyn-syms", "-W", module))
        self.assertTrue(os.path.isfile(os.path.join(os.path.dirname(os.environ["KAVIMO"]), "kavimo-audio.so")))

    def test_the_build_keeps_the_manual_beside_the_program(self):
        beside = os.path.join(os.path.dirname(os.environ["KAVIMO"]), "help")
        source = os.path.join(os.environ["KAVIMO_SOURCE"], "resources", "help")
        for n in os.listdir(source):
            with open(os.path.join(source, n), "rb") as a, open(os.path.join(beside, n), "rb") as b:
                self.assertEqual(a.read(), b.read(), n)

    def test_the_word_list_is_where_the_program_finds_it(self):
        # The program reads "dictionary" from share/kavimo of the folder above its own.
        program_folder = os.path.dirname(os.path.join(self.root, "usr/bin/kavimo"))
        path = os.path.normpath(os.path.join(program_folder, "..", "share", "kavimo", "dictionary"))
        self.assertEqual(path, os.path.join(self.root, DICTIONARY))
        self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o644)
        with open(path, "rb") as f:
            data = f.read()
        if self.built_here:
            with open(os.path.join(os.environ["KAVIMO_BUILD"], "resources", "dictionary"), "rb") as f:
                self.assertEqual(data, f.read())
        words = data.split(b"\n")
        self.assertEqual(words[-1], b"", "one word a line, the last one ended too")
        words = words[:-1]
        self.assertGreater(len(words), 50000)
        self.assertLessEqual({bytes([c]) for c in range(ord("A"), ord("Z") + 1)}, {w[:1].upper() for w in words})
        self.assertEqual(words, sorted(words, key=lambda w: (w.lower(), w)))

    def test_the_build_keeps_the_word_list_beside_the_program(self):
        beside = os.path.join(os.path.dirname(os.environ["KAVIMO"]), "dictionary")
        with open(os.path.join(os.environ["KAVIMO_BUILD"], "resources", "dictionary"), "rb") as a, \
                open(beside, "rb") as b:
            self.assertEqual(a.read(), b.read())

    def check_manual(self, folder):
        parsed = {}
        for n in os.listdir(folder):
            if n.endswith(".html"):
                p = Links()
                with open(os.path.join(folder, n), encoding="utf-8") as f:
                    p.feed(f.read())
                parsed[n] = p
        self.assertIn("index.html", parsed)
        for page in PAGES:
            self.assertIn(page, parsed["index.html"].refs, page)
        for name, p in parsed.items():
            with self.subTest(page=name):
                self.assertTrue(p.title.strip().endswith("Kavimo Help"), p.title)
                for ref in p.refs:
                    target, _, anchor = ref.partition("#")
                    target = target or name
                    self.assertTrue(os.path.isfile(os.path.join(folder, target)), "%s links to %s" % (name, ref))
                    if anchor:
                        self.assertIn(anchor, parsed[target].ids, "%s links to %s" % (name, ref))
        # Every page is reached from the contents, directly or through another page.
        seen, todo = {"index.html"}, ["index.html"]
        while todo:
            for ref in parsed[todo.pop()].refs:
                t = ref.partition("#")[0]
                if t.endswith(".html") and t not in seen:
                    seen.add(t)
                    todo.append(t)
        self.assertEqual(seen, set(parsed))


if __name__ == "__main__":
    if not shutil.which("dpkg-deb"):
        print("skipped: dpkg-deb is missing (not a Debian system)")
        sys.exit(77)
    unittest.main(verbosity=2)
