"""The real program on a machine whose network is not there or not its own,
as a laptop meets it: each copy started as users start it (no address or
broadcast given), on a machine of its own (a network namespace) beside a
kvnode peer on a private bridge.

  - started with only the loopback, it says nothing and goes on; once its
    link comes up it says hello, and mail goes both ways;
  - the link taken down under it and Scan Network chosen: it goes on, and
    mail written meanwhile reaches the peer once the link is back;
  - a port another program holds at start: the user is told in words, and
    mail comes in once the port is free.

Root only (network namespaces); skipped otherwise. No fixed sleeps: every
wait is on the program's events with a deadline.
"""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kvhost import Host, TIMEOUT  # noqa: E402
from e2e_test import Network  # noqa: E402
from app_e2e_test import AppCase, User, run_cases  # noqa: E402

PORT = 3762


def ip(n):
    return Network.SUBNET + str(n)


class ProgramNetwork(AppCase):
    def network(self):
        net = Network()
        self.addCleanup(net.close)
        return net

    def peer(self, ns, n=2):
        h = Host("Back Office", os.path.join(self.root, "peer"), PORT, bind=ip(n), udp=True, broadcast=ip(255),
                 netns=ns, passphrase="lemontig")
        self.addCleanup(h.kill)
        return h

    def boxes(self, app):
        return [(w["text"], w["informativeText"]) for w in app.visible_windows() if w["class"] == "QMessageBox"]

    def knows(self, app, name):
        return any(u["name"] == name and u["available"] for u in app.command("users")["users"])

    def scanned(self, app, start=0):
        """The next scan from start on has ended."""
        app.event("callback", start, name="scanFinished")

    def still_running(self, app):
        self.assertIsNone(app.proc.poll(), "\n".join(app.stderr[-30:]))
        self.assertEqual(self.boxes(app), [])
        self.assertIn("hideState", app.command("state"))

    def mail_both_ways(self, app, peer, what):
        sent = peer.send(["Front Desk"], "From the back office: " + what)
        peer.wait_delivered(sent)
        app.until(lambda: [m for m in app.command("list", folder=1)["messages"]
                           if m["who"] == "Back Office" and m["subject"] == "From the back office: " + what],
                  "filed the peer's mail in In")
        start = peer.mark()
        app.command("send", kind="mail", text="From the front desk: " + what, to=["Back Office"])
        got = peer.wait_new(lambda e: e["text"] == "From the front desk: " + what, start=start)
        self.assertEqual(got["from"], "Front Desk")

    def test_a_copy_started_without_a_network_goes_on_and_says_hello_once_its_link_is_up(self):
        net = self.network()
        laptop = net.unlinked(1)
        peer = self.peer(net.machine(2))
        app = self.launch(laptop, User(self.root, "Front Desk"))
        app.event("ready")
        # The first scan, a second after the start, broadcasts into no network.
        self.scanned(app)
        self.still_running(app)
        self.assertFalse(self.knows(app, "Back Office"))

        # The link comes up: the copy says hello, the peer answers.
        start = peer.mark()
        net.link(laptop, 1)
        peer.wait_status("Front Desk", True, start=start)
        self.mail_both_ways(app, peer, "the link is up")
        self.still_running(app)
        self.assertEqual(app.quit(), 0)

    def test_a_link_going_down_under_the_copy_and_a_scan_leave_it_running(self):
        net = self.network()
        machine = net.machine(1)
        peer = self.peer(net.machine(2))
        app = self.launch(machine, User(self.root, "Front Desk"))
        app.event("ready")
        self.scanned(app)
        # They meet: the peer's hello is answered by the copy's ping.
        deadline = time.monotonic() + TIMEOUT
        while not self.knows(app, "Back Office"):
            self.assertLess(time.monotonic(), deadline, "the copy never learned of the peer")
            peer.command("hello")
            try:
                # Hellos from one address are answered once in 10 s.
                app.until(lambda: self.knows(app, "Back Office"), "learned of the peer", timeout=11)
            except AssertionError:
                pass
        self.mail_both_ways(app, peer, "before")

        net.set_link(machine, False)
        for _ in range(2):
            start = app.mark()
            # Tools > Scan Network, as Ctrl+K chooses it.
            app.command("menu", name="ToolsScanNetwork", window="WindowMain")
            self.scanned(app, start)
            self.still_running(app)
        self.assertFalse(self.knows(app, "Back Office"))
        # Written while the link is down: it waits.
        waiting = "Written while the link was down"
        start = peer.mark()
        app.command("send", kind="mail", text=waiting, to=["Back Office"])

        # Back: the copy says hello again and what waited goes.
        net.set_link(machine, True)
        got = peer.wait_new(lambda e: e["text"] == waiting, start=start)
        self.assertEqual(got["from"], "Front Desk")
        self.mail_both_ways(app, peer, "after")
        self.still_running(app)
        self.assertEqual(app.quit(), 0)

    def test_a_port_another_program_holds_is_told_and_taken_once_it_is_free(self):
        net = self.network()
        machine = net.machine(1)
        peer = self.peer(net.machine(2))
        holder = subprocess.Popen(
            ["ip", "netns", "exec", machine, sys.executable, "-c",
             "import socket,sys\n"
             "s=socket.socket(socket.AF_INET6)\n"
             "s.setsockopt(socket.IPPROTO_IPV6,socket.IPV6_V6ONLY,0)\n"
             "s.bind(('::',%d))\n"
             "s.listen(1)\n"
             "print('held',flush=True)\n"
             "sys.stdin.read()\n" % PORT],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.addCleanup(holder.kill)
        self.assertEqual(holder.stdout.readline().strip(), b"held")

        app = self.launch(machine, User(self.root, "Front Desk"))
        box = app.until(lambda: self.boxes(app), "told that the port is taken")
        self.assertEqual(box, [("Another program is using port 3762, so Kavimo can't receive messages.",
                                "Kavimo tries the port again every few seconds and receives messages as soon as "
                                "it has it. You can also choose another port in Networking.")])
        app.command("click", window="QMessageBox", button="OK")
        app.until(lambda: not self.boxes(app), "closed the alert")
        app.event("ready")

        # The other program ends: the listener's next try takes the port.
        holder.stdin.close()
        holder.wait(TIMEOUT)
        deadline = time.monotonic() + TIMEOUT
        start = peer.mark()
        while True:
            peer.command("ping", ip=ip(1))
            try:
                peer.wait_status("Front Desk", True, timeout=1, start=start)
                break
            except AssertionError:
                self.assertLess(time.monotonic(), deadline, "the copy never took its port")
        self.mail_both_ways(app, peer, "the port is free")
        # Told once: the tries while the port was held said nothing more.
        self.still_running(app)
        self.assertEqual(app.quit(), 0)


if __name__ == "__main__":
    sys.exit(run_cases(ProgramNetwork, sys.argv[1:] or [n for n in vars(ProgramNetwork) if n.startswith("test_")]))
