"""End-to-end tests: two and three copies of the messaging core (kvnode), each
a process with its own storage folder, exchanging messages through the real
node, server and messenger.

Copies on one machine listen on addresses of the loopback network
(127.a.b.x, a range of the test process's own) with one shared port. A connection between two of them leaves from
127.0.0.1 whatever address its copy listens on, so a receiver records its
sender at 127.0.0.1; these tests therefore send one way only, and the sender
learns of its recipients by pinging them. Tests that need UDP broadcasts run
each copy in a network namespace of their own, joined by veth pairs to a
bridge in a further namespace (root only; skipped otherwise).

Run one case: python3 e2e_test.py <TestClass.test_name | test_name>
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kvhost  # noqa: E402
from kvhost import Host, TIMEOUT  # noqa: E402

MB = 1024 * 1024


class Copies(unittest.TestCase):
    """Hosts on 127.a.b.2, 127.a.b.3 ... sharing one free port."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="kv-e2e-")
        self.port = kvhost.free_port()
        self.hosts = []

    def tearDown(self):
        problems = []
        for h in self.hosts:
            if h.proc.poll() is None:
                try:
                    h.quit()
                except AssertionError as e:
                    problems.append(str(e))
        self.tmp.cleanup()
        if problems and not self._outcome_failed():
            self.fail("\n".join(problems))

    def _outcome_failed(self):
        result = getattr(self._outcome, "result", None)
        return bool(result and (result.failures or result.errors))

    def path(self, *parts):
        return os.path.join(self.tmp.name, *parts)

    def start(self, name, n, **kw):
        h = Host(name, self.path(name), self.port, bind=kvhost.loopback(n), **kw)
        self.hosts.append(h)
        return h

    def introduce(self, sender, *recipients):
        """The sender pings each recipient, which makes it known and available."""
        for r in recipients:
            start = sender.mark()
            sender.command("ping", ip=r.bind)
            sender.wait_status(r.name, True, start=start)

    def detach(self, host, id, name):
        target = self.path("detached-" + name)
        host.command("detach", id=id, to=target)
        return target


class Delivery(Copies):
    def test_folder_attachment_reaches_two_recipients_enciphered(self):
        source = kvhost.make_tree(self.path("Project"), 6 * MB)
        ann = self.start("ann", 2, passphrase="open sesame")
        bob = self.start("bob", 3, passphrase="open sesame")
        carol = self.start("carol", 4, passphrase="open sesame")
        self.introduce(ann, bob, carol)

        id = ann.send(["bob", "carol"], "Plans\rSee the folder.", attachments=[source])
        ann.wait_delivered(id)
        sent = ann.show(id)
        self.assertEqual(sent["envelope"]["states"], {"bob": 1, "carol": 1})
        self.assertEqual(sent["envelope"]["folder"], 2)
        # Delivered everywhere: the sender's bundle is gone.
        self.assertEqual(ann.bundle_files(), [])
        self.assertFalse(os.path.exists(sent["bundle"]))

        expected = kvhost.tree_digest(source)
        for h in (bob, carol):
            got = h.wait_new(lambda e: e["id"] == id)
            self.assertEqual(got["text"], "Plans\rSee the folder.")
            self.assertEqual(got["from"], "ann")
            self.assertEqual(got["kind"], "mail")
            self.assertEqual((got["inReplyTo"], got["isAutoReply"]), ("", False))
            self.assertEqual(got["folder"], 1)
            self.assertTrue(got["bundle"].startswith(os.path.realpath(h.attachments_folder()))
                            or got["bundle"].startswith(h.attachments_folder()), got["bundle"])
            out = self.detach(h, id, h.name)
            self.assertEqual(sorted(os.listdir(out)), ["Project"])
            self.assertEqual(kvhost.tree_digest(os.path.join(out, "Project")), expected)
            self.assertEqual([m["id"] for m in h.listing(1)], [id])

        # Deleting the message at a recipient takes its bundle with it.
        start = bob.mark()
        bob.command("delete", id=id)
        # (A deletion is always reported as leaving Sent, whatever folder held it.)
        bob.wait_for(lambda e: e["event"] == "deletedFromFolder" and e["id"] == id, start=start)
        self.assertEqual(bob.listing(1), [])
        self.assertEqual(bob.bundle_files(), [])

        # A reply names the message it answers; an automatic one says so.
        for auto in (False, True):
            reply = ann.send(["bob"], "Re: Plans\rFine.", in_reply_to=id, auto_reply=auto)
            got = bob.wait_new(lambda e: e["id"] == reply)
            self.assertEqual((got["inReplyTo"], got["isAutoReply"]), (id, auto))

    def send_refused(self, ann, bob, text, reason, wait=30):
        """Ann sends to bob, who refuses for the reason: the recipient waits
        for the next attempt. Returns the id and ann's event index at the send."""
        start = ann.mark()
        id = ann.send(["bob"], text)
        ann.wait_for(lambda e: e["event"] == "log" and "not accepted, next attempt in %d s" % wait in e["text"],
                     what="refusal", start=start)
        record = ann.show(id)["envelope"]
        self.assertEqual(record["states"], {"bob": 0})
        self.assertIn("gave the error message: " + reason, record["log"]["bob"])
        self.assertEqual([e for e in bob.events if e["event"] == "newMessage"], [])
        return id, start

    def test_pass_phrases_that_differ_are_refused_and_tried_again_later(self):
        # Bob is known to ann from a run with the same pass phrase. Ann's
        # first wait after a refusal is shortened from 30 s to 6 s.
        ann = self.start("ann", 2, passphrase="alpha", retry_wait=6)
        bob = self.start("bob", 3, passphrase="alpha")
        self.introduce(ann, bob)
        bob.quit()
        bob = self.start("bob", 3, passphrase="beta")

        id, start = self.send_refused(ann, bob, "Are you there?", "unable to decrypt test string", wait=6)
        refused_at = time.monotonic()
        # No loop: nothing more is tried within the wait.
        time.sleep(2)
        self.assertEqual(len(ann.logs("not accepted, next attempt")), 1, ann.dump())
        self.assertEqual([e for e in bob.events if e["event"] == "newMessage"], [])

        # Bob comes back with the right pass phrase: the next attempt, after
        # the wait, delivers.
        bob.quit()
        bob = self.start("bob", 3, passphrase="alpha")
        ann.wait_delivered(id, timeout=6 + TIMEOUT, start=start)
        self.assertGreater(time.monotonic() - refused_at, 4)
        self.assertEqual(len(ann.logs("not accepted, next attempt")), 1, ann.dump())
        self.assertEqual(bob.wait_new(lambda e: e["id"] == id)["text"], "Are you there?")

    def test_an_enciphered_message_to_a_copy_without_a_cipher_is_refused(self):
        ann = self.start("ann", 2)
        bob = self.start("bob", 3)
        self.introduce(ann, bob)
        ann.quit()
        ann = self.start("ann", 2, passphrase="alpha")
        self.send_refused(ann, bob, "Secret", "unknown encryption type")

    def test_an_undeliverable_message_returns_to_its_author(self):
        # The return time is shortened to 2 s, the expiry queue's tick from
        # 15 s to 0.5 s.
        ann = self.start("ann", 2, return_after=2, expiry_tick_ms=500)
        bob = self.start("bob", 3)
        self.introduce(ann, bob)
        bob.quit()
        start = ann.mark()
        text = "Quarterly figures\rline two \\ with a backslash\nand a line feed"
        id = ann.send(["bob"], text, kind="mail")
        ann.wait_status("bob", False, start=start)
        self.assertEqual(ann.show(id)["envelope"]["states"], {"bob": 0})

        returned = ann.wait_new(lambda e: e["kind"] == "ret", timeout=5 + TIMEOUT, start=start)
        # Filed in In beside the returning record, so under an id of its own.
        self.assertEqual(returned["idorig"], id)
        self.assertEqual(returned["folder"], 1)
        self.assertEqual(returned["text"], "Delivery Failed\rMessage to bob returned: Delivery period expired\r"
                         "Original message:\r" + text)
        self.assertEqual((returned["from"], returned["to"]), ("ann", "ann"))
        # The undelivered original left Sent; the returned message is in In.
        # (Each queueing reported a deletion too, so the store is asked until Sent is empty.)
        ann.until(lambda: ann.listing(2) == [], "without the original in Sent")
        self.assertEqual([m["id"] for m in ann.listing(1)], [returned["id"]])

    def test_killing_the_receiver_mid_transfer_loses_nothing(self):
        self.interrupted_transfer(orderly=False)

    def test_quitting_the_receiver_mid_transfer_loses_nothing(self):
        self.interrupted_transfer(orderly=True)

    def interrupted_transfer(self, orderly):
        """Bob ends in the middle of a large transfer, killed outright or
        quitting in order; the message arrives whole once he is back."""
        source = kvhost.make_tree(self.path("Big"), 48 * MB, seed=7)
        ann = self.start("ann", 2)
        bob = self.start("bob", 3)
        self.introduce(ann, bob)

        # Bob is held still while the transfer starts, then let run in short
        # pulses until part of the bundle is on his disk, and killed.
        bob.proc.send_signal(signal.SIGSTOP)
        start = ann.mark()
        id = ann.send(["bob"], "The big one", attachments=[source])
        ann.wait_for(lambda e: e["event"] == "addedToFolder" and e["id"] == id, start=start)
        partial = None
        deadline = time.monotonic() + TIMEOUT
        while time.monotonic() < deadline and partial is None:
            bob.proc.send_signal(signal.SIGCONT)
            time.sleep(0.005)
            bob.proc.send_signal(signal.SIGSTOP)
            for n in bob.bundle_files():
                if os.path.getsize(os.path.join(bob.attachments_folder(), n)) > 2 * MB:
                    partial = n
        self.assertIsNotNone(partial, "the transfer never started\n" + bob.dump())
        size = os.path.getsize(os.path.join(bob.attachments_folder(), partial))
        self.assertLess(size, 48 * MB, "the transfer ended before the receiver could be stopped")
        if orderly:
            # The receive connection ends with the server and deletes its bundle.
            bob.proc.stdin.write(b'{"cmd":"quit"}\n')
            bob.proc.stdin.flush()
            bob.proc.send_signal(signal.SIGCONT)
            bob.quit()
            self.assertEqual(bob.bundle_files(), [])
        else:
            bob.kill()
            # A process killed outright can't delete what it had written.
            self.assertTrue(os.path.exists(os.path.join(bob.attachments_folder(), partial)))
        ann.wait_status("bob", False, start=start)
        self.assertEqual(ann.show(id)["envelope"]["states"], {"bob": 0})

        # Bob is back: the partial bundle is gone before anything else arrives,
        # and the message goes again once ann sees him.
        bob = self.start("bob", 3)
        self.assertNotIn(partial, bob.bundle_files())
        # The node removes the bundle its receive connection had left unfinished.
        self.assertEqual(bob.logs("unfinished attachment bundle"),
                         [] if orderly else ["removed 1 unfinished attachment bundle(s)"])
        self.assertEqual(bob.logs("removed unclaimed bundle"), [])
        self.assertEqual([m["id"] for m in bob.listing(1)], [])
        self.introduce(ann, bob)
        ann.wait_delivered(id, timeout=2 * TIMEOUT)
        got = bob.wait_new(lambda e: e["id"] == id)
        self.assertEqual(bob.bundle_files(), [os.path.basename(got["bundle"])])
        out = self.detach(bob, id, "bob")
        self.assertEqual(kvhost.tree_digest(os.path.join(out, "Big")), kvhost.tree_digest(source))
        self.assertEqual(ann.bundle_files(), [])

    def test_killing_the_receiver_after_a_batch_keeps_every_acknowledged_message(self):
        """Ann sends a burst, some with attachments; the moment her last
        message is acknowledged Bob is killed outright. Everything ann was
        told had arrived is in Bob's store when he is back, bundles whole."""
        source = kvhost.make_tree(self.path("Small"), 300 * 1024, seed=3)
        ann = self.start("ann", 2)
        bob = self.start("bob", 3)
        self.introduce(ann, bob)
        start = ann.mark()
        ids = []
        for i in range(24):
            attachments = [source] if i % 6 == 0 else []
            ids.append(ann.send(["bob"], "burst %d" % i, attachments=attachments))
        for id in ids:
            ann.wait_delivered(id, timeout=2 * TIMEOUT, start=start)
        bob.kill()

        bob = self.start("bob", 3)
        stored = {m["id"] for m in bob.listing(1)}
        self.assertEqual(sorted(set(ids) - stored), [], bob.dump())
        self.assertEqual(bob.logs("removed unclaimed bundle"), [])
        for i in range(0, 24, 6):
            out = self.detach(bob, ids[i], "bob%d" % i)
            self.assertEqual(kvhost.tree_digest(os.path.join(out, "Small")), kvhost.tree_digest(source))

    @unittest.skipUnless(shutil.which("strace"), "needs strace to see the syncs")
    def test_killing_the_sender_after_a_send_keeps_its_bundle_whole(self):
        """Ann is killed the moment her message with an attachment is stored.
        Its bundle's data were synced before the folder entries that make the
        message final (a kill keeps what a power cut would lose, so the syncs
        are watched); at restart the stored message names the whole bundle,
        and the re-send delivers it."""
        source = kvhost.make_tree(self.path("Kept"), 3 * MB, seed=5)
        ann = self.start("ann", 2)
        bob = self.start("bob", 3)
        self.introduce(ann, bob)
        bob.proc.send_signal(signal.SIGSTOP)  # the transfer can't finish

        trace = self.path("ann.strace")
        tracer = subprocess.Popen(["strace", "-f", "-qq", "-yy", "-e", "trace=fdatasync,fsync", "-o", trace,
                                   "-p", str(ann.proc.pid)], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.addCleanup(lambda: tracer.poll() is None and tracer.kill())
        deadline = time.monotonic() + TIMEOUT
        while not all(traced(ann.proc.pid, t) for t in os.listdir("/proc/%d/task" % ann.proc.pid)):
            self.assertLess(time.monotonic(), deadline, "strace never attached")
            time.sleep(0.01)

        start = ann.mark()
        id = ann.send(["bob"], "Keep this", attachments=[source])
        ann.wait_for(lambda e: e["event"] == "addedToFolder" and e["id"] == id, start=start)
        ann.kill()
        tracer.wait(TIMEOUT)
        bob.kill()

        ann = self.start("ann", 2)
        bundle = ann.show(id)["bundle"]
        self.assertEqual(ann.bundle_files(), [os.path.basename(bundle)])
        with open(trace) as f:
            lines = f.read().splitlines()
        bundle_synced = synced_at(lines, "fdatasync", os.path.realpath(bundle))
        self.assertIsNotNone(bundle_synced, "the bundle was never synced\n" + "\n".join(lines))
        # The message becomes final when the folder naming it is synced.
        folder_syncs = [i for i, line in enumerate(lines) if strace_fields(line)[1].startswith("fsync(")
                        and "/messages>" in line]
        self.assertTrue(folder_syncs, "\n".join(lines))
        self.assertLess(bundle_synced, folder_syncs[-1], "\n".join(lines))

        # Ann's list may still mark Bob on line from before the kill (when it
        # was written in time), and then his answer below would be no news
        # and send nothing. A note to him while he is gone finds him away.
        ann.send(["bob"], "Are you there?")
        ann.until(lambda: not any(u["name"] == "bob" and u["available"] for u in ann.command("users")["users"]),
                  "found Bob away")
        bob = self.start("bob", 3)
        self.introduce(ann, bob)
        ann.wait_delivered(id, timeout=2 * TIMEOUT)
        bob.wait_new(lambda e: e["id"] == id)
        out = self.detach(bob, id, "bob")
        self.assertEqual(kvhost.tree_digest(os.path.join(out, "Kept")), kvhost.tree_digest(source))


def traced(pid, tid):
    """Whether a thread of a process has a tracer attached."""
    try:
        with open("/proc/%d/task/%s/status" % (pid, tid)) as f:
            return any(line.startswith("TracerPid:") and line.split()[1] != "0" for line in f)
    except OSError:
        return True  # the thread ended


def strace_fields(line):
    """An strace -f line's thread id and call (the id is padded with spaces)."""
    parts = line.split(None, 1)
    return (parts[0], parts[1]) if len(parts) == 2 else (line, "")


def synced_at(lines, call, path):
    """The index of the strace line where a successful call on path returned,
    or None: a whole line, or the "resumed" line of the same thread."""
    pending = {}
    for i, line in enumerate(lines):
        tid, rest = strace_fields(line)
        if rest.startswith(call + "(") and "<" + path + ">" in rest:
            if rest.endswith("<unfinished ...>"):
                pending[tid] = True
            elif rest.endswith("= 0"):
                return i
        elif pending.get(tid) and rest.startswith("<... " + call + " resumed>"):
            pending.pop(tid)
            if rest.endswith("= 0"):
                return i
    return None


class ExactlyOnce(Copies):
    def test_a_message_whose_reply_was_lost_is_filed_once(self):
        """Bob stops right after storing ann's message, before his reply is
        written. Ann's transfer ends without an answer, so she sends again
        when she next sees him: bob answers the second copy without filing it,
        with or without attachments."""
        source = kvhost.make_tree(self.path("Files"), 200 * 1024, seed=5)
        for case, attachments in (("plain", []), ("attached", [source])):
            with self.subTest(case):
                ann = self.start("ann" + case, 2, passphrase="open sesame")
                bob = self.start("bob", 3, passphrase="open sesame", extra=["--stop-after-store"])
                self.introduce(ann, bob)
                start = ann.mark()
                id = ann.send(["bob"], "Once only", attachments=attachments)
                stopped = bob.wait_for(lambda e: e["event"] == "stopping")
                self.assertEqual(stopped["id"], id)
                bob.proc.wait(TIMEOUT)
                bob._close_pipes()
                ann.wait_status("bob", False, start=start)
                self.assertEqual(ann.show(id)["envelope"]["states"], {"bob": 0})

                bob = self.start("bob", 3, passphrase="open sesame")
                self.assertEqual([m["id"] for m in bob.listing(1)], [id])
                held = bob.bundle_files()
                self.assertEqual(len(held), 1 if attachments else 0)
                start = bob.mark()
                self.introduce(ann, bob)
                ann.wait_delivered(id)
                bob.wait_for(lambda e: e["event"] == "log" and e["text"] == "already filed: %s %s" % (ann.name, id),
                             start=start)
                self.assertEqual([m["id"] for m in bob.listing(1)], [id])
                self.assertEqual([e for e in bob.events[start:] if e["event"] == "newMessage"], [])
                self.assertEqual(bob.logs("could not be synced"), [])
                # Acknowledged once; the copy sent again left no bundle behind.
                acks = [e for e in ann.events if e["event"] == "messageChanged" and e["id"] == id
                        and e["status"] == "11"]
                self.assertEqual(len(acks), 1, ann.dump())
                self.assertEqual(bob.bundle_files(), held)
                if attachments:
                    out = self.detach(bob, id, "bob" + case)
                    self.assertEqual(kvhost.tree_digest(os.path.join(out, "Files")), kvhost.tree_digest(source))
                ann.quit()
                bob.quit()
                kvhost.remove(bob.folder)


class Network:
    """Network namespaces joined by veth pairs to a bridge in a namespace of
    its own: nothing touches the machine's interfaces. Deleted with close."""

    SUBNET = "10.231.9."

    def __init__(self):
        self.tag = "kv%d" % os.getpid()
        self.names = []
        self.switch = self._add(self.tag + "-sw")
        self._ip("-n", self.switch, "link", "add", "br0", "type", "bridge")
        self._ip("-n", self.switch, "link", "set", "br0", "up")

    @staticmethod
    def skip_reason():
        if os.geteuid() != 0:
            return "needs root to make network namespaces"
        if subprocess.run(["ip", "-V"], capture_output=True).returncode != 0:
            return "needs iproute2 (ip)"
        # Root in a container may still lack the network privileges.
        probe = "kvprobe%d" % os.getpid()
        r = subprocess.run(["ip", "netns", "add", probe], capture_output=True, text=True)
        if r.returncode != 0:
            return "root lacks network privileges (ip netns add: %s)" % r.stderr.strip()
        subprocess.run(["ip", "netns", "del", probe], capture_output=True)
        return None

    def _ip(self, *args):
        r = subprocess.run(["ip"] + list(args), capture_output=True, text=True)
        if r.returncode != 0:
            raise AssertionError("ip %s: %s" % (" ".join(args), r.stderr))

    def _add(self, name):
        self._ip("netns", "add", name)
        self.names.append(name)
        self._ip("-n", name, "link", "set", "lo", "up")
        return name

    def machine(self, n):
        """A namespace with the address SUBNET.n on its one link to the bridge."""
        ns = self.unlinked(n)
        self.link(ns, n)
        return ns

    def unlinked(self, n):
        """A namespace with only its loopback (a laptop before its link is up)."""
        return self._add("%s-%d" % (self.tag, n))

    def link(self, ns, n):
        """Gives the namespace its link to the bridge, eth0 at SUBNET.n, up."""
        self._ip("-n", self.switch, "link", "add", "p%d" % n, "type", "veth", "peer", "name", "eth0", "netns", ns)
        self._ip("-n", self.switch, "link", "set", "p%d" % n, "master", "br0", "up")
        self._ip("-n", ns, "addr", "add", "%s%d/24" % (self.SUBNET, n), "broadcast", self.SUBNET + "255",
                 "dev", "eth0")
        self.set_link(ns, True)

    def set_link(self, ns, up):
        """Brings the namespace's link up or down (its address stays)."""
        self._ip("-n", ns, "link", "set", "eth0", "up" if up else "down")

    def close(self):
        for n in reversed(self.names):
            subprocess.run(["ip", "netns", "del", n], capture_output=True)


class Namespaced(Copies):
    """Each copy on a machine of its own (a namespace), with UDP hello and bye
    broadcast on the private bridge."""

    def setUp(self):
        why = Network.skip_reason()
        if why:
            self.skipTest(why)
        super().setUp()
        self.net = Network()
        self.addCleanup(self.net.close)

    def start(self, name, n, ns=None, **kw):
        ns = ns or self.net.machine(n)
        h = Host(name, self.path(name), self.port, udp=True, broadcast=Network.SUBNET + "255", netns=ns, **kw)
        h.ns, h.ip = ns, Network.SUBNET + str(n)
        self.hosts.append(h)
        return h

    def hello(self, host, *hearers):
        """The host says hello until every hearer has it on line (links come up
        a moment after they are made)."""
        deadline = time.monotonic() + TIMEOUT
        for h in hearers:
            while True:
                start = h.mark()
                host.command("hello")
                try:
                    h.wait_status(host.name, True, timeout=3, start=start)
                    break
                except AssertionError:
                    if time.monotonic() > deadline:
                        raise
                    time.sleep(1)  # hellos from one address are answered once per 10 s

    def test_an_off_line_recipient_is_served_when_its_hello_arrives(self):
        ann = self.start("ann", 1)
        bob = self.start("bob", 2)
        carol = self.start("carol", 3)
        self.hello(bob, ann)
        self.hello(carol, ann)
        # Bob leaves: his bye marks him off line at ann.
        start = ann.mark()
        bob.quit()
        ann.wait_status("bob", False, start=start)

        id = ann.send(["bob", "carol"], "Meeting at three")
        carol.wait_new(lambda e: e["id"] == id)
        ann.wait_for(lambda e: e["event"] == "log" and e["text"] == "Message to carol delivered")
        self.assertEqual(ann.show(id)["envelope"]["states"], {"bob": 0, "carol": 1})
        self.assertEqual(ann.show(id)["envelope"]["status"], "10")

        # Bob is back on the same machine and says hello: what waits for him goes.
        bob = self.start("bob", 2, ns=bob.ns)
        self.hello(bob, ann)
        ann.wait_delivered(id)
        got = bob.wait_new(lambda e: e["id"] == id)
        self.assertEqual(got["text"], "Meeting at three")
        self.assertEqual(ann.show(id)["envelope"]["states"], {"bob": 1, "carol": 1})
        # Bob learned ann's true address from her answer, so he can write back.
        reply = bob.send(["ann"], "I'll be there")
        bob.wait_delivered(reply)
        self.assertEqual(ann.wait_new(lambda e: e["id"] == reply)["from"], "bob")

    FORGE_UDP = (
        "import socket,struct,sys\n"
        "dst,port,word=sys.argv[1],int(sys.argv[2]),sys.argv[3]\n"
        "s=socket.socket(socket.AF_INET,socket.SOCK_RAW,socket.IPPROTO_RAW)\n"
        "for item in sys.argv[4:]:\n"
        "    src,name=item.split('=')\n"
        "    data=(word+'\\r\\n\\r\\n\\r\\n'+name+'\\r\\n\\r\\n5.0\\r\\n\\r\\n').encode()\n"
        "    udp=struct.pack('!HHHH',port,port,8+len(data),0)+data\n"
        "    ip=struct.pack('!BBHHHBBH4s4s',0x45,0,20+len(udp),0,0,64,17,0,socket.inet_aton(src),socket.inet_aton(dst))\n"
        "    s.sendto(ip+udp,(dst,0))\n")

    def forge_udp(self, ns, target, word, senders):
        """Datagrams "word" to target's node port from the machine ns, each
        from a source address of the test's choosing: senders holds
        (source address, user name) pairs."""
        args = ["%s=%s" % (src, name) for src, name in senders]
        r = subprocess.run(["ip", "netns", "exec", ns, sys.executable, "-c", self.FORGE_UDP, target.ip,
                            str(self.port), word] + args, capture_output=True, text=True, timeout=60)
        self.assertEqual(r.returncode, 0, r.stderr)

    def test_a_forged_hello_or_bye_moves_nobody_and_a_flood_records_nobody(self):
        ann = self.start("ann", 1)
        bob = self.start("bob", 2)
        self.hello(ann, bob)
        ns_x = self.net.machine(9)
        at = Network.SUBNET
        users = lambda: {u["name"]: u for u in bob.command("users")["users"]}
        before = users()
        self.assertEqual(before["ann"]["ip"], at + "1")

        # A hello and a bye naming ann from addresses where nobody answers as
        # her: bob asks both addresses, logs it once, and ann stays.
        for word, src in (("hello", at + "9"), ("bye", at + "10")):
            start = bob.mark()
            line = "%s from ann(%s), known at %s1: both are asked" % (word, src, at)
            self.forge_udp(ns_x, bob, word, [(src, "ann")])
            bob.wait_for(lambda e: e["event"] == "log" and line in e["text"], what=line, start=start)
            time.sleep(1)
            self.assertEqual(len(bob.logs(line)), 1)
            self.assertEqual((users()["ann"]["ip"], users()["ann"]["available"]), (at + "1", True))

        # Hellos from 200 sources, each naming a new user, then one more
        # naming ann: once that one is heard, so were the others.
        start = bob.mark()
        self.forge_udp(ns_x, bob, "hello", [(at + str(20 + i), "u%d" % i) for i in range(200)] + [(at + "11", "ann")])
        bob.wait_for(lambda e: e["event"] == "log" and "hello from ann(%s11)" % at in e["text"], start=start,
                     what="the last hello")
        time.sleep(4)  # the pings to nobody fail
        self.assertEqual(sorted(users()), sorted(before))
        self.assertEqual(users()["ann"]["ip"], at + "1")

        # A copy that really answers as ann from another machine: her own
        # address still answers, so the claim is a conflict and she stays.
        impostor = Host("ann", self.path("impostor"), self.port, udp=True, broadcast=at + "255",
                        netns=self.net.machine(12))
        self.hosts.append(impostor)
        start = bob.mark()
        conflict = "name conflict: ann claimed from %s12 while %s1 still answers as ann" % (at, at)
        deadline = time.monotonic() + TIMEOUT
        while True:  # its link comes up a moment after it is made
            impostor.command("hello")
            try:
                bob.wait_for(lambda e: e["event"] == "log" and conflict in e["text"], what=conflict, start=start,
                             timeout=3)
                break
            except AssertionError:
                if time.monotonic() > deadline:
                    raise
        self.assertEqual(len(bob.logs(conflict)), 1)
        self.assertEqual(users()["ann"]["ip"], at + "1")
        impostor.quit()

        # Ann really moves: her old address is gone, so her hello from the new one moves her.
        ann.quit()
        ann = self.start("ann", 3)
        self.hello(ann, bob)
        self.assertEqual(users()["ann"]["ip"], at + "3")
        id = bob.send(["ann"], "Found you")
        ann.wait_new(lambda e: e["id"] == id)


    def test_a_forged_bye_holds_nothing_back_and_a_real_one_is_proved_by_silence(self):
        """A bye from ann's own address, sent by another machine: bob asks
        ann, who answers, so she stays available and mail to her goes at
        once. Ann's machine really gone (her copy ended before it could say
        more than the datagram): the bye, then no answer, takes her away."""
        ann = self.start("ann", 1)
        bob = self.start("bob", 2)
        self.hello(ann, bob)
        at = Network.SUBNET
        users = lambda: {u["name"]: u for u in bob.command("users")["users"]}
        start = bob.mark()
        line = "a goodbye of ann was heard, but %s1 still answers as ann; the user stays available" % at
        self.forge_udp(self.net.machine(9), bob, "bye", [(at + "1", "ann")])
        bob.wait_for(lambda e: e["event"] == "log" and line in e["text"], what=line, start=start)
        self.assertEqual(len(bob.logs(line)), 1)
        self.assertEqual(bob.logs(" no longer answers: away"), [])
        self.assertEqual((users()["ann"]["ip"], users()["ann"]["available"]), (at + "1", True))
        id = bob.send(["ann"], "Are you still there?")
        ann.wait_new(lambda e: e["id"] == id)
        bob.wait_delivered(id)

        start = bob.mark()
        ann.kill()
        self.forge_udp(self.net.machine(10), bob, "bye", [(at + "1", "ann")])
        bob.wait_status("ann", False, start=start)
        self.assertEqual(len(bob.logs("ann said goodbye and %s1 no longer answers: away" % at)), 1)
        self.assertEqual(users()["ann"]["ip"], at + "1")


def main():
    names = sys.argv[1:]
    loader = unittest.TestLoader()
    module = sys.modules[__name__]
    suite = unittest.TestSuite()
    for n in names:
        if "." in n:
            suite.addTests(loader.loadTestsFromName(n, module))
        else:
            for cls in (Delivery, ExactlyOnce, Namespaced):
                if hasattr(cls, n):
                    suite.addTest(cls(n))
    if not names:
        suite = loader.loadTestsFromModule(module)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    if result.wasSuccessful() and result.testsRun and len(result.skipped) == result.testsRun:
        sys.exit(77)
    sys.exit(0 if result.wasSuccessful() and result.testsRun else 1)


if __name__ == "__main__":
    main()
