#!/usr/bin/env python3
"""The Debian package `kavimo`: builds it with CPack from the build tree into a
temporary folder (or takes the package named by KAVIMO_PACKAGE), unpacks it
with dpkg-deb into a temporary root and checks its control fields and files:
the program, the desktop entry (desktop-file-validate), the icons of the
hicolor theme, the manual and the spell checker's word list, where the
program looks for them.

Environment: CPACK, KAVIMO_BUILD, KAVIMO_SOURCE, KAVIMO_VERSION, KAVIMO (the
program in the build tree); KAVIMO_PACKAGE optional. Exits 77 (skipped) on a
machine without dpkg.
"""
import glob
import html.parser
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


class Package(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="kavimo-package-")
        cls.deb = os.environ.get("KAVIMO_PACKAGE", "")
        cls.built_here = not cls.deb
        if cls.built_here:
            out = os.path.join(cls.tmp, "out")
            started = time.monotonic()
            # dpkg-shlibdeps needs some 20 s for the large sanitizer build of
            # the program, so this package goes without its Depends line (the
            # configuration's own setting is checked below); a package built
            # the ordinary way is checked whole through KAVIMO_PACKAGE.
            r = subprocess.run([os.environ["CPACK"], "--config",
                                os.path.join(os.environ["KAVIMO_BUILD"], "CPackConfig.cmake"), "-B", out,
                                "-D", "CPACK_DEBIAN_PACKAGE_SHLIBDEPS=OFF", "-D", "CPACK_THREADS=0"],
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
        if self.built_here:
            # Packages built the ordinary way list the libraries the program
            # links, as dpkg-shlibdeps finds them.
            with open(os.path.join(os.environ["KAVIMO_BUILD"], "CPackConfig.cmake"), encoding="utf-8") as f:
                self.assertIn('set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS "ON")', f.read())
        else:
            depends = self.field("Depends")
            for lib in ("libqt6widgets6", "libqt6network6", "libsodium", "libc6"):
                self.assertIn(lib, depends)
        description = self.field("Description").splitlines()
        self.assertTrue(all(len(line) < 80 for line in description), description)
        self.assertIn("avahi-daemon", self.field("Recommends"))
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
        expected = {"usr/bin/kavimo", "usr/share/applications/kavimo.desktop", DICTIONARY,
                    "usr/share/icons/hicolor/scalable/apps/kavimo.svg"}
        expected |= {"usr/share/icons/hicolor/%dx%d/apps/kavimo.png" % (n, n) for n in ICON_SIZES}
        self.assertEqual(self.files(), expected | manual)

    def test_the_program(self):
        path = os.path.join(self.root, "usr/bin/kavimo")
        st = os.stat(path)
        self.assertTrue(stat.S_ISREG(st.st_mode))
        self.assertEqual(stat.S_IMODE(st.st_mode), 0o755)
        with open(path, "rb") as f:
            self.assertEqual(f.read(4), b"\x7fELF")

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
