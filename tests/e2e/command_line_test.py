"""The program's command line: --help and --version answer and end with 0,
a wrong option or a missing value is named with the usage on standard error
and ends with 2; all of it on a terminal without a display, before the
program touches its folders.

Environment: KAVIMO (the program), KAVIMO_VERSION.
"""
import os
import shutil
import subprocess
import tempfile
import unittest

KAVIMO = os.environ.get("KAVIMO", "kavimo")
TIMEOUT = 60


class CommandLine(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="kavimo-cli-")
        self.addCleanup(shutil.rmtree, self.home, True)
        # No display and no platform: the answers must not need one.
        self.env = {k: v for k, v in os.environ.items()
                    if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "KAVIMO_TEST_DRIVER")}
        self.env.update(HOME=self.home, XDG_DATA_HOME=os.path.join(self.home, "data"),
                        XDG_CONFIG_HOME=os.path.join(self.home, "config"))

    def run_kavimo(self, *args):
        return subprocess.run([KAVIMO, *args], capture_output=True, text=True, env=self.env, timeout=TIMEOUT,
                              stdin=subprocess.DEVNULL)

    def test_help_and_version_answer_and_end(self):
        for switch in ("--help", "-h"):
            with self.subTest(switch=switch):
                r = self.run_kavimo(switch)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertTrue(r.stdout.startswith("Usage: kavimo [options] [FILE...]\n"), r.stdout)
                for option in ("--version", "--set-admin-code", "--autostart", "--rebuild-store", "--bind <address>"):
                    self.assertIn(option, r.stdout)
                # Qt's own options are accepted but not offered.
                self.assertNotIn("-platform", r.stdout)
                self.assertEqual(r.stderr, "")
        r = self.run_kavimo("--version")
        self.assertEqual((r.returncode, r.stdout, r.stderr), (0, "kavimo %s\n" % os.environ["KAVIMO_VERSION"], ""))
        self.assertEqual(os.listdir(self.home), [], "an answer writes nothing")

    def test_a_wrong_option_is_named_with_the_usage(self):
        cases = (
            (("--frobnicate",), "Unknown option 'frobnicate'."),
            (("-x",), "Unknown option 'x'."),
            (("--bind",), "Missing value after '--bind'."),
            (("--version=3",), "Unexpected value after '--version'."),
        )
        for args, said in cases:
            with self.subTest(args=args):
                r = self.run_kavimo(*args)
                self.assertEqual(r.returncode, 2)
                self.assertEqual(r.stdout, "")
                first, _, rest = r.stderr.partition("\n")
                self.assertEqual(first, "kavimo: " + said)
                self.assertIn("Usage: kavimo [options] [FILE...]\n", rest)
                self.assertIn("--help", rest)
        self.assertEqual(os.listdir(self.home), [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
