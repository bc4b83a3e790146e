"""End-to-end tests of a node under attack from the office network: copies
of the messaging core (kvnode) on loopback addresses, and an attacker written
here with plain sockets from loopback addresses of its own choosing.

- memory: many tiny pairs on ten connections at once leave the receiver's
  peak resident size bounded;
- slots: silent sockets and a slow sender lose their connections, and a real
  peer's message still arrives;
- names: a forged transfer, goodbye or deletion can't take over a user;
- bounds: a flood of invented names leaves room for a new colleague, and
  slow transfers from addresses that only pinged keep out neither a peer
  that delivered before nor a new one;
- encryption: a copy with a pass phrase refuses plain mail, goodbyes and
  deletions;
- files: the storage folder is private whatever the umask, and a detached
  file is never wider than the sender's;
- extraction: a long extraction leaves the copy answering.
- exactly once: a message sent again after its reply was lost is filed
  once.

Run one case: python3 attack_e2e_test.py <test_name>
"""

import os
import select
import socket
import stat
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kvhost  # noqa: E402
from e2e_test import Copies  # noqa: E402
from wire_check import CRLF, leading, pair, typed_text  # noqa: E402

END = b"." + CRLF
MB = 1024 * 1024


def forged_mail(sender, id, text="forged"):
    return (leading("msg", sender) + pair("to", b"sbob") + pair("id", b"s" + id.encode())
            + pair("text", typed_text(text)) + pair("KVtype", b"smail") + pair("orig", b"s" + sender.encode()) + END)


def connect(source, target, port):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.bind((source, 0))
    s.settimeout(kvhost.TIMEOUT)
    s.connect((target, port))
    return s


def closed_by_peer(s):
    """Whether the other end has closed the socket (nothing waits to be read on a silent one)."""
    r, _w, _x = select.select([s], [], [], 0)
    if not r:
        return False
    try:
        return s.recv(1, socket.MSG_PEEK) == b""
    except OSError:
        return True


def read_reply(s, limit=65536):
    reply = b""
    while not reply.endswith(CRLF + END) and len(reply) < limit:
        try:
            chunk = s.recv(4096)
        except (ConnectionResetError, socket.timeout):
            break
        if not chunk:
            break
        reply += chunk
    return reply


def exchange(source, target, port, data):
    with connect(source, target, port) as s:
        s.sendall(data)
        return read_reply(s)


class Attacks(Copies):
    def attacker(self, n):
        """A loopback address of this test's range that no copy listens on."""
        return kvhost.loopback(n)

    def users(self, host):
        return {u["name"]: u for u in host.command("users")["users"]}

    def quiet_delivery(self, ann, bob):
        """Seconds one mail from ann to bob takes with nobody in the way: the
        crowded delivery's baseline in this run."""
        start = bob.mark()
        sent_at = time.monotonic()
        id = ann.send(["bob"], "Before the crowd")
        bob.wait_new(lambda e: e["id"] == id, start=start)
        return time.monotonic() - sent_at

    def delivered_within_15_s(self, ann, bob, quiet):
        """Ann's mail reaches bob through the crowd within 15 s, or within 20
        quiet deliveries of this run where the machine is slower than that."""
        bound = max(15, 20 * quiet)
        start = bob.mark()
        sent_at = time.monotonic()
        id = ann.send(["bob"], "Through the crowd")
        # Turned away while every slot is taken, ann finds bob again the
        # way her network scan would: by pinging him now and then.
        while time.monotonic() - sent_at < bound:
            try:
                bob.wait_new(lambda e: e["id"] == id, timeout=2, start=start)
                break
            except AssertionError:
                ann.command("ping", ip=bob.bind)
        bob.wait_new(lambda e: e["id"] == id, timeout=0.1, start=start)
        self.assertLess(time.monotonic() - sent_at, bound)

    # ---- memory ----------------------------------------------------------------------------------

    def test_many_tiny_pairs_on_ten_connections_stay_bounded(self):
        bob = self.start("bob", 3)
        before = bob.peak_resident_bytes()
        # Eight million pairs of six bytes each on every connection, were
        # the receiver to read them all; it refuses each transfer at its cap.
        block = b"a\r\nb\r\n" * 100000
        replies = [None] * 10

        def flood(i):
            try:
                with connect(self.attacker(100 + i), bob.bind, self.port) as s:
                    s.sendall(leading("msg", "flood%d" % i))
                    sent = 0
                    reply = b""
                    while sent < 8000000 * 6 and not reply:
                        try:
                            s.sendall(block)
                            sent += len(block)
                            reply += s.recv(4096, socket.MSG_DONTWAIT)
                        except BlockingIOError:
                            continue
                        except (ConnectionResetError, BrokenPipeError):
                            break
                    replies[i] = reply + read_reply(s)
            except OSError as e:
                replies[i] = repr(e).encode()

        threads = [threading.Thread(target=flood, args=(i,)) for i in range(10)]
        for t in threads:
            t.start()
        for t in threads:
            t.join(240)
        peak = bob.peak_resident_bytes()
        for r in replies:
            self.assertTrue(r.startswith(b"- message too large"), r[:200])
        self.assertLess(peak, 1536 * MB, "peak %d MB (%d MB before)" % (peak // MB, before // MB))
        # Still serving.
        self.assertTrue(exchange(self.attacker(99), bob.bind, self.port, leading("ping") + END).startswith(b"+"))

    # ---- slots -----------------------------------------------------------------------------------

    def test_silent_sockets_and_a_slow_sender_do_not_lock_out_a_peer(self):
        ann = self.start("ann", 2, retry_wait=2)
        bob = self.start("bob", 3)
        self.introduce(ann, bob)
        quiet = self.quiet_delivery(ann, bob)
        # Ten silent sockets from two addresses fill every slot bob serves.
        # The quiet delivery's connection may hold a slot a moment longer
        # (answered, until ann closes it): a socket bob turns away for it is
        # made again until all ten stay open.
        held = [connect(self.attacker(20 + i % 2), bob.bind, self.port) for i in range(10)]
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            time.sleep(0.2)
            closed = [i for i, s in enumerate(held) if closed_by_peer(s)]
            if not closed:
                break
            for i in closed:
                held[i].close()
                held[i] = connect(self.attacker(20 + i % 2), bob.bind, self.port)
        stop = threading.Event()

        def slow_loris():
            try:
                with connect(self.attacker(22), bob.bind, self.port) as s:
                    while not stop.is_set():
                        s.sendall(b"x")
                        stop.wait(2)
            except OSError:
                pass

        loris = threading.Thread(target=slow_loris)
        loris.start()
        try:
            time.sleep(0.5)
            self.delivered_within_15_s(ann, bob, quiet)
            # A silent one made room for ann's connection.
            self.assertTrue(bob.logs("every connection busy: closing the one from " + self.attacker(20)) or
                            bob.logs("every connection busy: closing the one from " + self.attacker(21)))
        finally:
            stop.set()
            loris.join(10)
            for s in held:
                s.close()

    def test_slow_senders_from_49_addresses_do_not_lock_out_a_known_peer(self):
        """245 senders of a byte a second from 49 addresses, five from each,
        reconnecting whenever closed, and ten senders at 1.3 KB/s of a value
        announced 10 MB long: the slowest go first, and ann, a known user,
        is delivered within 15 s."""
        ann = self.start("ann", 2, retry_wait=2)
        bob = self.start("bob", 3)
        self.introduce(ann, bob)
        quiet = self.quiet_delivery(ann, bob)
        stop = threading.Event()

        def trickle(source):
            while not stop.is_set():
                try:
                    with connect(source, bob.bind, self.port) as s:
                        while not stop.is_set():
                            s.sendall(b"x")
                            stop.wait(1)
                except OSError:
                    stop.wait(0.2)

        def steady(source):
            chunk = b"y" * 130
            while not stop.is_set():
                try:
                    with connect(source, bob.bind, self.port) as s:
                        s.sendall(leading("msg", "steady") + b"blob.10000000" + CRLF)
                        while not stop.is_set():
                            s.sendall(chunk)
                            stop.wait(0.1)
                except OSError:
                    stop.wait(0.2)

        threads = [threading.Thread(target=trickle, args=(self.attacker(100 + i % 49),)) for i in range(245)]
        threads += [threading.Thread(target=steady, args=(self.attacker(160 + i),)) for i in range(10)]
        for t in threads:
            t.start()
        try:
            time.sleep(2)
            self.delivered_within_15_s(ann, bob, quiet)
            self.assertTrue(bob.logs("every connection busy: closing the one from 127."))
            # Never ann's own (known at 127.0.0.1) for a stranger.
            self.assertEqual([t for t in bob.logs("every connection busy: closing the one from 127.0.0.1 ")
                              if not t.endswith(" for 127.0.0.1")], [])
        finally:
            stop.set()
            for t in threads:
                t.join(10)

    def test_the_users_list_has_a_bound(self):
        """Users that delivered mail fill the list: plain pings naming new
        users then add none; the refusal is logged once and the list on the
        disk keeps the users it had."""
        ann = self.start("ann", 2)
        bob = self.start("bob", 3, extra=["--max-users", "20"])
        self.introduce(ann, bob)
        self.quiet_delivery(ann, bob)
        for i in range(18):
            self.assertEqual(exchange(self.attacker(70), bob.bind, self.port, forged_mail("name%d" % i, "n%d" % i)),
                             b"+" + CRLF + END)
        deadline = time.monotonic() + kvhost.TIMEOUT
        while len(self.users(bob)) < 20 and time.monotonic() < deadline:
            time.sleep(0.1)
        held = sorted(self.users(bob))
        self.assertEqual(len(held), 20)
        for i in range(18, 60):
            self.assertTrue(exchange(self.attacker(70), bob.bind, self.port,
                                     leading("ping", "name%d" % i) + END).startswith(b"+"))
        self.assertEqual(sorted(self.users(bob)), held)
        self.assertEqual(len(bob.logs("new names are refused")), 1)
        bob.quit()
        # The list on the disk holds no refused name; known users are served as before.
        bob = self.start("bob", 3, extra=["--max-users", "20"])
        self.assertEqual(sorted(self.users(bob)), held)
        start = bob.mark()
        id = ann.send(["bob"], "Still here")
        bob.wait_new(lambda e: e["id"] == id, start=start)

    def test_a_users_list_flood_makes_room_for_a_new_colleague(self):
        """5,100 pings naming invented users fill the 5,000 places; names only
        ever announced make room for new ones, oldest first (logged once):
        carol, new, pings and is recorded and her mail filed, also after a
        restart, and ann, who had delivered, stays."""
        ann = self.start("ann", 2)
        bob = self.start("bob", 3)
        carol = self.start("carol", 4)
        self.introduce(ann, bob)
        self.quiet_delivery(ann, bob)

        def flood(first, count):
            for i in range(first, first + count):
                reply = exchange(self.attacker(70 + i % 4), bob.bind, self.port, leading("ping", "u%d" % i) + END)
                self.assertTrue(reply.startswith(b"+"), reply)

        threads = [threading.Thread(target=flood, args=(k * 1275, 1275)) for k in range(4)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        users = self.users(bob)
        self.assertEqual(len(users), 5000)
        self.assertIn("ann", users)
        self.assertEqual(len(bob.logs("names only ever announced make room for new ones")), 1)
        self.assertEqual(bob.logs("new names are refused"), [])

        self.introduce(carol, bob)
        self.assertIn("carol", self.users(bob))
        start = bob.mark()
        id = carol.send(["bob"], "Hello, I am new here")
        bob.wait_new(lambda e: e["id"] == id, start=start)
        carol.wait_delivered(id)
        bob.quit()
        bob = self.start("bob", 3)
        users = self.users(bob)
        self.assertEqual(len(users), 5000)
        self.assertTrue({"ann", "bob", "carol"} <= set(users))
        self.assertNotIn("u0", users)
        for who in (ann, carol):
            start = bob.mark()
            id = who.send(["bob"], "After the restart")
            bob.wait_new(lambda e: e["id"] == id, start=start)

    def test_slow_transfers_from_12_pinged_addresses_keep_out_neither_a_known_peer_nor_a_new_one(self):
        """Twelve addresses first ping (each under a name of its own), then
        hold slow transfers on every connection they get: ann, who delivered
        before, is delivered within 15 s, and dora, never seen, has her ping
        answered and is recorded."""
        ann = self.start("ann", 2, retry_wait=2)
        bob = self.start("bob", 3)
        self.introduce(ann, bob)
        quiet = self.quiet_delivery(ann, bob)
        for i in range(12):
            self.assertTrue(exchange(self.attacker(100 + i), bob.bind, self.port,
                                     leading("ping", "x%d" % i) + END).startswith(b"+"))
        stop = threading.Event()

        def slow(source):
            while not stop.is_set():
                try:
                    with connect(source, bob.bind, self.port) as s:
                        s.sendall(leading("msg", "x") + b"blob.10000000" + CRLF)
                        while not stop.is_set():
                            s.sendall(b"y")
                            stop.wait(0.5)
                except OSError:
                    stop.wait(0.2)

        threads = [threading.Thread(target=slow, args=(self.attacker(100 + i % 12),)) for i in range(60)]
        for t in threads:
            t.start()
        try:
            time.sleep(2)
            self.delivered_within_15_s(ann, bob, quiet)
            deadline = time.monotonic() + max(15, 20 * quiet)
            while "dora" not in self.users(bob):
                self.assertLess(time.monotonic(), deadline)
                try:
                    exchange(self.attacker(130), bob.bind, self.port, leading("ping", "dora") + END)
                except OSError:
                    pass
                time.sleep(0.2)
        finally:
            stop.set()
            for t in threads:
                t.join(10)

    def test_a_peer_that_closes_its_side_after_the_end_line_gets_its_reply(self):
        bob = self.start("bob", 3)
        start = bob.mark()
        with connect(self.attacker(30), bob.bind, self.port) as s:
            s.sendall(forged_mail("dora", "half1"))
            s.shutdown(socket.SHUT_WR)
            self.assertEqual(read_reply(s), b"+" + CRLF + END)
        bob.wait_new(lambda e: e["id"] == "half1", start=start)

    def test_a_message_sent_again_after_a_lost_reply_is_filed_once(self):
        bob = self.start("bob", 3)
        start = bob.mark()
        # The first reply never reaches the sender (it half-closed and went
        # away); it sends the very same message again.
        message = forged_mail("dora", "again1")
        with connect(self.attacker(31), bob.bind, self.port) as s:
            s.sendall(message)
            s.shutdown(socket.SHUT_WR)
        bob.wait_new(lambda e: e["id"] == "again1", start=start)
        self.assertEqual(exchange(self.attacker(31), bob.bind, self.port, message), b"+" + CRLF + END)
        time.sleep(0.5)
        self.assertEqual([m["id"] for m in bob.listing(1)], ["again1"])

    # ---- names -----------------------------------------------------------------------------------

    def test_a_forged_transfer_goodbye_and_deletion_take_over_nobody(self):
        ann = self.start("ann", 2)
        bob = self.start("bob", 3)
        # Bob learns ann at her own address from her answer to his ping.
        start = bob.mark()
        bob.command("ping", ip=ann.bind)
        bob.wait_status("ann", True, start=start)
        self.assertEqual(self.users(bob)["ann"]["ip"], ann.bind)
        mallory = self.attacker(40)

        # Unfinished and refused transfers naming ann: nothing moves.
        with connect(mallory, bob.bind, self.port) as s:
            s.sendall(forged_mail("ann", "cut")[:-3])
        self.assertTrue(exchange(mallory, bob.bind, self.port,
                                 leading("no-such-type", "ann") + END).startswith(b"- unknown message type"))
        self.assertEqual(self.users(bob)["ann"]["ip"], ann.bind)

        # A complete one: ann still answers at her address, so the claim is a conflict.
        start = bob.mark()
        self.assertEqual(exchange(mallory, bob.bind, self.port, forged_mail("ann", "f1")), b"+" + CRLF + END)
        bob.wait_for(lambda e: e["event"] == "log" and "name conflict: ann claimed from " + mallory in e["text"],
                     start=start, what="name conflict")
        self.assertEqual(self.users(bob)["ann"]["ip"], ann.bind)

        # The forged goodbye from there changes nothing.
        self.assertEqual(exchange(mallory, bob.bind, self.port, leading("bye", "ann") + END), b"+" + CRLF + END)
        time.sleep(0.5)
        self.assertTrue(self.users(bob)["ann"]["available"])

        # A self-declared server asks to delete ann: refused.
        server_like = (pair("proto", b"kavimo") + pair("protoVers", b"1") + pair("plat", b"") + pair("vers", b"5.0")
                       + pair("fromFlags", b"s") + pair("from", b"srv") + pair("type", b"ping") + END)
        self.assertTrue(exchange(mallory, bob.bind, self.port, server_like).startswith(b"+"))
        delete = (pair("proto", b"kavimo") + pair("protoVers", b"1") + pair("plat", b"") + pair("vers", b"5.0")
                  + pair("fromFlags", b"s") + pair("from", b"srv") + pair("type", b"delname")
                  + pair("name", b"ann") + END)
        self.assertEqual(exchange(mallory, bob.bind, self.port, delete), b"+" + CRLF + END)
        time.sleep(0.5)
        self.assertIn("ann", self.users(bob))

        # Bob's next message to ann reaches ann.
        start = ann.mark()
        id = bob.send(["ann"], "Still you?")
        ann.wait_new(lambda e: e["id"] == id, start=start)

    # ---- encryption ------------------------------------------------------------------------------

    def test_with_a_pass_phrase_plain_mail_goodbye_and_deletion_are_refused(self):
        ann = self.start("ann", 2, passphrase="open sesame")
        bob = self.start("bob", 3, passphrase="open sesame")
        self.introduce(ann, bob)
        # Bob learns ann at her own address from her answer to his ping.
        bob.command("ping", ip=ann.bind)
        deadline = time.monotonic() + kvhost.TIMEOUT
        while self.users(bob)["ann"]["ip"] != ann.bind and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertEqual(self.users(bob)["ann"]["ip"], ann.bind)
        refused = b"- encryption required" + CRLF + END
        self.assertEqual(exchange(self.attacker(50), bob.bind, self.port, forged_mail("carol", "p1")), refused)
        self.assertEqual(exchange(ann.bind, bob.bind, self.port, leading("bye", "ann") + END), refused)
        delete = leading("delname", "ann") + pair("name", b"ann") + END
        self.assertEqual(exchange(ann.bind, bob.bind, self.port, delete), refused)
        users = self.users(bob)
        self.assertNotIn("carol", users)
        self.assertTrue(users["ann"]["available"])
        # A plain ping is still answered, and registers nobody.
        self.assertTrue(exchange(self.attacker(50), bob.bind, self.port, leading("ping", "erin") + END)
                        .startswith(b"+" + CRLF))
        self.assertNotIn("erin", self.users(bob))
        self.assertEqual(bob.listing(1), [])
        # Enciphered mail still arrives.
        id = ann.send(["bob"], "Sealed")
        bob.wait_new(lambda e: e["id"] == id)

    # ---- extraction -------------------------------------------------------------------------------

    def test_a_large_extraction_leaves_the_node_answering(self):
        ann = self.start("ann", 2)
        bob = self.start("bob", 3)
        self.introduce(ann, bob)
        big = self.path("big.bin")
        with open(big, "wb") as f:
            for _ in range(160):
                f.write(os.urandom(MB))
        id = ann.send(["bob"], "Big", attachments=[big])
        bob.wait_new(lambda e: e["id"] == id, timeout=180)
        out = self.path("big-out")

        def ping():
            t = time.monotonic()
            reply = exchange(self.attacker(60), bob.bind, self.port, leading("ping", "probe") + END)
            self.assertTrue(reply.startswith(b"+"), reply)
            return time.monotonic() - t

        # The baseline, on this machine under its present load: the slowest
        # of a few pings to the idle node.
        idle = max(ping() for _ in range(10))
        start = bob.mark()
        began = time.monotonic()
        bob.proc.stdin.write(('{"cmd":"detach","id":"%s","to":"%s"}\n' % (id, out)).encode())
        bob.proc.stdin.flush()
        slowest, pings = 0.0, 0
        while not any(e["event"] == "detach" for e in bob.events[start:]):
            slowest = max(slowest, ping())
            pings += 1
        extraction = time.monotonic() - began
        self.assertGreater(pings, 3)
        # A loop held by the extraction keeps a ping waiting for much of it;
        # one that works in short slices answers all along, about as an idle
        # node does. Both bounds scale with the machine's load.
        self.assertLess(slowest, max(extraction / 4, 10 * idle),
                        "slowest ping %.0f ms of %d; idle %.0f ms; extraction %.0f ms"
                        % (slowest * 1000, pings, idle * 1000, extraction * 1000))
        self.assertEqual(os.path.getsize(os.path.join(out, "big.bin")), 160 * MB)

    # ---- files -----------------------------------------------------------------------------------

    def test_storage_is_private_and_detached_files_no_wider_than_sent(self):
        for mask in (0o022, 0o077):
            with self.subTest(umask=oct(mask)):
                tag = "%o" % mask
                ann = self.start("ann" + tag, 2, umask=mask)
                bob = self.start("bob" + tag, 3, umask=mask)
                self.introduce(ann, bob)
                source = self.path("files" + tag)
                os.makedirs(source)
                for name, mode in (("secret.txt", 0o600), ("shared.txt", 0o644), ("tool.sh", 0o755)):
                    p = os.path.join(source, name)
                    with open(p, "wb") as f:
                        f.write(name.encode() * 100)
                    os.chmod(p, mode)
                id = ann.send([bob.name], "Files", attachments=[os.path.join(source, n) for n in sorted(os.listdir(source))])
                ann.wait_delivered(id)
                bob.wait_new(lambda e: e["id"] == id)
                for host in (ann, bob):
                    for dirpath, dirnames, filenames in os.walk(host.folder):
                        for d in dirnames:
                            self.assertEqual(stat.S_IMODE(os.stat(os.path.join(dirpath, d)).st_mode), 0o700,
                                             os.path.join(dirpath, d))
                        for f in filenames:
                            self.assertEqual(stat.S_IMODE(os.stat(os.path.join(dirpath, f)).st_mode) & 0o077, 0,
                                             os.path.join(dirpath, f))
                out = self.detach(bob, id, "out" + tag)
                for name, mode in (("secret.txt", 0o600), ("shared.txt", 0o644), ("tool.sh", 0o755)):
                    got = stat.S_IMODE(os.stat(os.path.join(out, name)).st_mode)
                    self.assertEqual(got, mode & ~mask, name)
                ann.quit()
                bob.quit()


def main():
    names = sys.argv[1:]
    suite = unittest.TestSuite()
    loader = unittest.TestLoader()
    if names:
        for n in names:
            suite.addTest(Attacks(n.split(".")[-1]))
    else:
        suite = loader.loadTestsFromTestCase(Attacks)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    if result.wasSuccessful() and result.testsRun and len(result.skipped) == result.testsRun:
        sys.exit(77)
    sys.exit(0 if result.wasSuccessful() and result.testsRun else 1)


if __name__ == "__main__":
    main()
