"""End-to-end tests of relaying: kvnode copies on machines of their own
(network namespaces) joined to private segments (bridges), where a copy in
server mode is the only way from one segment to the other. No machine
forwards packets, so mail crosses only by being carried on by a server.
Root only; skipped otherwise.

Run one case: python3 relay_e2e_test.py <test_name>
"""

import hashlib
import os
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kvhost  # noqa: E402
from kvhost import Host  # noqa: E402

MB = 1024 * 1024


class Segments:
    """Segments (a bridge in a namespace of its own) and machines (a
    namespace with one link to each segment it joins). Deleted with close."""

    def __init__(self):
        self.tag = "kr%d" % os.getpid()
        self.names = []
        self.switches = {}
        self.links = 0

    @staticmethod
    def skip_reason():
        if os.geteuid() != 0:
            return "needs root to make network namespaces"
        if subprocess.run(["ip", "-V"], capture_output=True).returncode != 0:
            return "needs iproute2 (ip)"
        return None

    @staticmethod
    def address(segment, n):
        return "10.232.%d.%d" % (segment, n)

    def _run(self, *args):
        r = subprocess.run(list(args), capture_output=True, text=True)
        if r.returncode != 0:
            raise AssertionError("%s: %s" % (" ".join(args), r.stderr))

    def _add(self, name):
        self._run("ip", "netns", "add", name)
        self.names.append(name)
        self._run("ip", "-n", name, "link", "set", "lo", "up")
        return name

    def _switch(self, segment):
        if segment not in self.switches:
            sw = self._add("%s-sw%d" % (self.tag, segment))
            self._run("ip", "-n", sw, "link", "add", "br0", "type", "bridge")
            self._run("ip", "-n", sw, "link", "set", "br0", "up")
            self.switches[segment] = sw
        return self.switches[segment]

    def machine(self, label, *places):
        """A machine joined to each (segment, n) of places at address 10.232.segment.n."""
        ns = self._add("%s-%s" % (self.tag, label))
        # Nothing crosses from one segment to the other on its own.
        self._run("ip", "netns", "exec", ns, "sysctl", "-qw", "net.ipv4.ip_forward=0")
        for i, (segment, n) in enumerate(places):
            sw = self._switch(segment)
            self.links += 1
            port = "p%d" % self.links
            dev = "eth%d" % i
            self._run("ip", "-n", sw, "link", "add", port, "type", "veth", "peer", "name", dev, "netns", ns)
            self._run("ip", "-n", sw, "link", "set", port, "master", "br0", "up")
            self._run("ip", "-n", ns, "addr", "add", "%s/24" % self.address(segment, n), "broadcast", "+", "dev", dev)
            self._run("ip", "-n", ns, "link", "set", dev, "up")
        return ns

    def close(self):
        for n in reversed(self.names):
            subprocess.run(["ip", "netns", "del", n], capture_output=True)


class Relaying(unittest.TestCase):
    def setUp(self):
        why = Segments.skip_reason()
        if why:
            self.skipTest(why)
        self.tmp = tempfile.TemporaryDirectory(prefix="kv-relay-")
        self.addCleanup(self.tmp.cleanup)
        self.net = Segments()
        self.addCleanup(self.net.close)
        self.port = kvhost.free_port()
        self.hosts = []
        self.addCleanup(self.quit_all)

    def quit_all(self):
        for h in self.hosts:
            if h.proc.poll() is None:
                try:
                    h.quit()
                except AssertionError:
                    h.kill()

    def path(self, *parts):
        return os.path.join(self.tmp.name, *parts)

    def start(self, name, ns, extra=(), **kw):
        h = Host(name, self.path(name), self.port, netns=ns, extra=list(extra), **kw)
        h.ns = ns
        self.hosts.append(h)
        return h

    def meet(self, a, a_ip, b, b_ip):
        """a and b ping each other, so each knows the other at its address
        on their common segment (a ping's answer carries the flag letters)."""
        for x, y, ip in ((a, b, b_ip), (b, a, a_ip)):
            x.command("ping", ip=ip)
            x.wait_status(y.name, True)

    def learn(self, host, name, server):
        host.command("learn", name=name, flags="", server=server)

    def test_a_message_crosses_segments_through_the_server(self):
        addr = Segments.address
        ns_a = self.net.machine("A", (1, 2))
        ns_s = self.net.machine("S", (1, 1), (2, 1))
        ns_b = self.net.machine("B", (2, 2))
        a = self.start("A", ns_a)
        s = self.start("S", ns_s, ["--server"])
        b = self.start("B", ns_b)
        self.meet(a, addr(1, 2), s, addr(1, 1))
        self.meet(s, addr(2, 1), b, addr(2, 2))
        # A has never seen B: it knows B through S, as S's user list says.
        self.learn(a, "B", "S")

        source = kvhost.make_tree(self.path("Plans"), 2 * MB, seed=3)
        start = a.mark()
        id = a.send(["B"], "Across the floors", attachments=[source])
        got = b.wait_new(lambda e: e["text"] == "Across the floors")
        self.assertEqual((got["orig"], got["from"]), ("A", "S"))
        out = self.path("detached")
        b.command("detach", id=got["id"], to=out)
        self.assertEqual(kvhost.tree_digest(os.path.join(out, "Plans")), kvhost.tree_digest(source))
        at_b = b.show(got["id"])["keys"]
        self.assertNotIn("forward", at_b)
        self.assertEqual(at_b["hopCount"], 0)
        # Each hop was bound to its address: the chain names the writer.
        self.assertEqual(at_b["Mreceived"], ";A")
        s.wait_for(lambda e: e["event"] == "log" and e["text"] == "Arrival from A for forwarding to B",
                   what="arrival line")

        a.wait_delivered(id, start=start)
        record = a.show(id)
        self.assertEqual(record["envelope"]["states"], {"S": 1})
        self.assertTrue(record["envelope"]["log"]["S"].startswith("Forwarded to S for delivery to B on "),
                        record["envelope"]["log"])
        self.assertEqual(record["envelope"]["who"], "B")
        self.assertEqual(record["keys"]["forward"], "S:B")
        # Handed on, the relayed copy and its bundle are gone from S. (Queueing
        # it reported a deletion too, of any copy it replaced, so the store is
        # asked until it holds nothing.)
        s.until(lambda: s.listing(0) == [], "without the relayed copy")
        self.assertEqual(s.bundle_files(), [])

        # With "serverAutoDelete" off a relayed mail stays in S's Sent.
        s.quit()
        s = self.start("S", ns_s, ["--server", "--server-auto-delete", "false"])
        start = a.mark()
        a.command("ping", ip=addr(1, 1))
        id2 = a.send(["B"], "Kept at the server")
        got2 = b.wait_new(lambda e: e["text"] == "Kept at the server")
        a.wait_delivered(id2, start=start)
        s.wait_for(lambda e: e["event"] == "messageChanged" and e["id"] == got2["id"] and e["status"] == "11")
        kept = s.listing(2)
        self.assertEqual([m["id"] for m in kept], [got2["id"]])
        self.assertEqual(kept[0]["states"], {"B": 1})

    def test_a_message_past_the_hop_limit_returns_to_its_writer(self):
        addr = Segments.address
        a = self.start("A", self.net.machine("A", (1, 2)))
        s1 = self.start("S1", self.net.machine("S1", (1, 11)), ["--server", "--max-hops", "2"])
        s2 = self.start("S2", self.net.machine("S2", (1, 12)), ["--server", "--max-hops", "2"])
        self.meet(a, addr(1, 2), s1, addr(1, 11))
        self.meet(a, addr(1, 2), s2, addr(1, 12))
        self.meet(s1, addr(1, 11), s2, addr(1, 12))
        # Each server takes the other for B's server.
        self.learn(a, "B", "S1")
        self.learn(s1, "B", "S2")
        self.learn(s2, "B", "S1")

        start = a.mark()
        a.send(["B"], "Round and round")
        # A writes 0, S1 1, S2 2; S1's writing makes 3, one over the limit.
        ret = a.wait_new(lambda e: e["kind"] == "ret", start=start)
        self.assertEqual(ret["from"], "S1")
        self.assertEqual(ret["to"], "A")
        self.assertEqual(ret["text"], "Delivery Failed\rMessage to S2 returned: hop count exceeded when forwarding "
                         "message originally to B, to S2\rOriginal message:\rRound and round")
        keys = a.show(ret["id"])["keys"]
        for k in ("forward", "hopCount", "Mreceived"):
            self.assertNotIn(k, keys)
        self.assertEqual(len(s2.logs("Arrival from A for forwarding to B")), 1)
        self.assertEqual(len(s1.logs("Arrival from A for forwarding to B")), 2)

    def test_mail_goes_round_a_server_that_is_lost(self):
        addr = Segments.address
        ns_a = self.net.machine("A", (1, 2))
        ns_s1 = self.net.machine("S1", (1, 11), (2, 11))
        ns_s2 = self.net.machine("S2", (1, 12), (2, 12))
        ns_b = self.net.machine("B", (2, 2))
        a = self.start("A", ns_a)
        s1 = self.start("S1", ns_s1, ["--server"])
        s2 = self.start("S2", ns_s2, ["--server"])
        b = self.start("B", ns_b)
        self.meet(a, addr(1, 2), s1, addr(1, 11))
        self.meet(a, addr(1, 2), s2, addr(1, 12))
        self.meet(s1, addr(2, 11), b, addr(2, 2))
        self.meet(s2, addr(2, 12), b, addr(2, 2))
        self.learn(a, "B", "S1")

        s1.kill()
        start = a.mark()
        id = a.send(["B"], "Still gets there")
        a.wait_status("S1", False, start=start)
        got = b.wait_new(lambda e: e["text"] == "Still gets there")
        self.assertEqual((got["orig"], got["from"]), ("A", "S2"))
        a.wait_delivered(id, start=start)
        record = a.show(id)
        self.assertEqual(record["envelope"]["states"], {"S2": 1})
        self.assertEqual(record["keys"]["forward"], "S2:B")
        self.assertEqual(record["keys"]["hopCount"], 1)
        self.assertTrue(record["envelope"]["log"]["S2"].startswith("Forwarded to S2 for delivery to B on "))

    # ---- user lists and control mail ----

    def users(self, host):
        return {u["name"]: u for u in host.command("users")["users"]}

    def until(self, what, check, timeout=kvhost.TIMEOUT):
        deadline = time.monotonic() + timeout
        while True:
            got = check()
            if got:
                return got
            if time.monotonic() > deadline:
                raise AssertionError("no %s within %ss" % (what, timeout))
            time.sleep(0.2)

    def segments_through_s(self, *, b_extra=(), d=False):
        """A on segment 1, B (and D) on segment 2, S in server mode on both
        and the server of each client's routing. S meets B (and D) first,
        then A: A asks S for its list."""
        addr = Segments.address
        hosts = {}
        hosts["S"] = self.start("S", self.net.machine("S", (1, 1), (2, 1)), ["--server"])
        hosts["B"] = self.start("B", self.net.machine("B", (2, 2)), ["--routing", "S"] + list(b_extra))
        if d:
            hosts["D"] = self.start("D", self.net.machine("D", (2, 3)), ["--routing", "S"])
        hosts["A"] = self.start("A", self.net.machine("A", (1, 2)), ["--routing", "S"])
        self.meet(hosts["S"], addr(2, 1), hosts["B"], addr(2, 2))
        if d:
            self.meet(hosts["S"], addr(2, 1), hosts["D"], addr(2, 3))
        self.meet(hosts["A"], addr(1, 2), hosts["S"], addr(1, 1))
        return hosts

    def test_a_learns_b_from_the_servers_list_and_mails_b_through_it(self):
        h = self.segments_through_s()
        a, b = h["A"], h["B"]
        known = self.until("B in A's list", lambda: self.users(a).get("B"))
        self.assertEqual(known["server"], "S")
        self.assertEqual(known["ip"], "")
        id = a.send(["B"], "Found you through S")
        got = b.wait_new(lambda e: e["text"] == "Found you through S")
        self.assertEqual((got["orig"], got["from"]), ("A", "S"))
        a.wait_delivered(id)
        # Control mail is consumed, never filed.
        self.assertEqual([m for m in b.listing(0) if m["subject"] == "< control message >"], [])

    def test_a_trusted_administrator_pushes_groups_and_renames_itself(self):
        h = self.segments_through_s(b_extra=["--control-senders", "A"], d=True)
        a, b, s, dd = h["A"], h["B"], h["S"], h["D"]
        self.until("B and D in A's list", lambda: {"B", "D"} <= set(self.users(a)))
        a.command("setGroup", name="Team", members="A;B")
        start_d = dd.mark()
        a.command("push", label="Groups", to=["B", "D"], add=False)
        self.until("B's groups", lambda: b.command("groups")["groups"] == {"Team": "A;B"})
        # D does not list A: nothing changes, and the refusal is logged with the relay's address.
        dd.wait_for(lambda e: e["event"] == "log" and e["level"] == 4 and "refused" in e["text"]
                    and '"A"' in e["text"], what="refusal", start=start_d)
        self.assertEqual(dd.command("groups")["groups"], {})

        # A renames itself: S and B follow, B's groups too.
        a.command("rename", name="Ann")
        self.until("S renames A", lambda: "Ann" in self.users(s) and "A" not in self.users(s))
        self.until("B renames A", lambda: "Ann" in self.users(b) and "A" not in self.users(b))
        self.until("B's groups follow", lambda: b.command("groups")["groups"] == {"Team": "Ann;B"})

    def test_a_read_receipt_marks_the_writers_record_read(self):
        h = self.segments_through_s()
        a, b = h["A"], h["B"]
        self.until("B in A's list", lambda: self.users(a).get("B"))
        id = a.send(["B"], "Please read")
        got = b.wait_new(lambda e: e["text"] == "Please read")
        a.wait_delivered(id)
        # B met S before A did: it asks S for the list now rather than wait for S's next push.
        b.command("reqSettings", kinds="KVnameList+", to=["S"])
        self.until("A in B's list", lambda: self.users(b).get("A"))
        start = a.mark()
        b.command("read", id=got["id"])
        a.wait_for(lambda e: e["event"] == "rowRefresh" and e["id"] == id, what="row refresh", start=start)
        record = a.show(id)["envelope"]
        self.assertEqual(record["status"], "12")
        self.assertIn("B read this message ", record["log"]["B"])

    def forge(self, ns, ip, port, body):
        """Hands body to the copy at ip:port from the machine ns, as a peer
        speaking the wire format; returns the reply."""
        code = ("import socket,sys\n"
                "s=socket.create_connection((sys.argv[1],int(sys.argv[2])),timeout=30)\n"
                "s.sendall(sys.stdin.buffer.read())\n"
                "r=b''\n"
                "while not r.endswith(b'\\r\\n.\\r\\n'):\n"
                "    c=s.recv(4096)\n"
                "    if not c: break\n"
                "    r+=c\n"
                "sys.stdout.buffer.write(r)\n")
        r = subprocess.run(["ip", "netns", "exec", ns, sys.executable, "-c", code, ip, str(port)], input=body,
                           capture_output=True, timeout=60)
        return r.stdout

    def test_claims_from_elsewhere_are_refused_and_logged(self):
        h = self.segments_through_s(b_extra=["--control-senders", "A"])
        a, b = h["A"], h["B"]
        # Two machines, each claiming once: a transfer records its sender at
        # its address, so a second claim from the same machine would count.
        ns_x = self.net.machine("X", (2, 9))
        ns_y = self.net.machine("Y", (2, 10))
        self.until("B in A's list", lambda: self.users(a).get("B"))
        b.command("reqSettings", kinds="KVnameList+", to=["S"])
        self.until("A in B's list", lambda: self.users(b).get("A"))
        mail = b.send(["A"], "From B")
        a.wait_new(lambda e: e["text"] == "From B")
        b.wait_delivered(mail)

        from wire_check import pair, typed_text, leading, CRLF, UTF8
        groups = "Team\\nsA;X\\n"  # the groups store, encoded onto one line
        start = b.mark()
        body = (leading("msg", sender="A") + pair("to", b"sB") + pair("id", b"sx1") + pair("text", typed_text(""))
                + pair("encoding", b"i%d" % UTF8) + pair("orig", b"sA") + pair("KVtype", b"sctrl")
                + pair("KVctrlType", b"ssettingsAdmin") + pair("KVgroups", typed_text(groups)) + b"." + CRLF)
        self.assertEqual(self.forge(ns_x, Segments.address(2, 2), self.port, body), b"+" + CRLF + b"." + CRLF)
        b.wait_for(lambda e: e["event"] == "log" and e["level"] == 4 and "refused" in e["text"] and '"A"' in e["text"]
                   and "10.232.2.9" in e["text"], what="refusal with the forger's address", start=start)
        self.assertEqual(b.command("groups")["groups"], {})

        # A receipt for B's mail claimed by A from elsewhere changes nothing.
        start = b.mark()
        body = (leading("msg", sender="A") + pair("to", b"sB") + pair("id", b"sx2") + pair("text", typed_text(""))
                + pair("encoding", b"i%d" % UTF8) + pair("orig", b"sA") + pair("KVtype", b"srr")
                + pair("KVrrID", typed_text(mail)) + b"." + CRLF)
        self.assertEqual(self.forge(ns_y, Segments.address(2, 2), self.port, body), b"+" + CRLF + b"." + CRLF)
        b.wait_for(lambda e: e["event"] == "log" and "refused a read receipt" in e["text"]
                   and "10.232.2.10" in e["text"], what="receipt refusal", start=start)
        self.assertNotEqual(b.show(mail)["envelope"]["status"], "12")

    def settings_files(self, host):
        """Digests of what a control mail could change on disk: the deleted
        names and every settings store of the Data folder."""
        out = {}
        data = os.path.join(host.folder, "Data")
        for path in [os.path.join(host.folder, "deleted names")] + [
                os.path.join(data, f) for f in sorted(os.listdir(data))]:
            if os.path.isfile(path) and "transfers seen" not in path and not path.endswith(".lock"):
                with open(path, "rb") as f:
                    out[os.path.basename(path)] = hashlib.sha256(f.read()).hexdigest()
        return out

    def test_control_mail_from_a_flagged_peer_is_refused_and_logged_once(self):
        """A peer that pinged with the server flag, and mail it forges in the
        administrator's name, directly or through the real relay (the server
        of B's routing): each is refused, logged once, and changes nothing;
        the administrator's real push through the relay still lands."""
        from wire_check import pair, typed_text, leading, CRLF, UTF8
        h = self.segments_through_s(b_extra=["--control-senders", "A"])
        a, b, s = h["A"], h["B"], h["S"]
        ns_x = self.net.machine("X", (2, 9))
        x_ip, b_ip, s_ip = Segments.address(2, 9), Segments.address(2, 2), Segments.address(2, 1)
        self.until("B in A's list", lambda: self.users(a).get("B"))
        b.command("reqSettings", kinds="KVnameList+", to=["S"])
        self.until("A in B's list", lambda: self.users(b).get("A"))

        def flagged_ping(target):
            ping = (pair("proto", b"kavimo") + pair("protoVers", b"1") + pair("plat", b"") + pair("vers", b"5.0")
                    + pair("fromFlags", b"s") + pair("from", b"M") + pair("type", b"ping") + b"." + CRLF)
            self.assertTrue(self.forge(ns_x, target, self.port, ping).startswith(b"+"))

        flagged_ping(b_ip)
        flagged_ping(s_ip)
        self.until("M at B", lambda: self.users(b).get("M", {}).get("flags") == "s")
        self.until("M at S", lambda: self.users(s).get("M", {}).get("flags") == "s")
        # B asks the new server for its list; nobody answers there. Let that settle first.
        time.sleep(1)

        def ctrl(n, kind, orig="M", extra=b""):
            return (leading("msg", sender="M") + pair("to", b"sB") + pair("id", b"sm%d" % n)
                    + pair("text", typed_text("")) + pair("encoding", b"i%d" % UTF8)
                    + pair("orig", b"s" + orig.encode()) + pair("KVtype", b"sctrl")
                    + pair("KVctrlType", b"s" + kind.encode()) + extra + b"." + CRLF)

        groups = typed_text("Team\\nsA;M\\n")
        plain = typed_text("useEncryption\\nbf\\n")
        reroute = a.command("listText", offline=["A"])["text"]
        mail = b.send(["A"], "From B")
        a.wait_new(lambda e: e["text"] == "From B")
        b.wait_delivered(mail)
        receipt = (leading("msg", sender="M") + pair("to", b"sB") + pair("id", b"sm9") + pair("text", typed_text(""))
                   + pair("encoding", b"i%d" % UTF8) + pair("orig", b"sA") + pair("Mreceived", typed_text(";A"))
                   + pair("KVtype", b"srr") + pair("KVrrID", typed_text(mail)) + b"." + CRLF)
        attacks = [
            # what, the bytes, where they go, the refusal B logs
            ("delete a user", ctrl(1, "delName", extra=pair("name", b"sA")), b_ip,
             'refused the deletion of "A" in control mail "delName" from "M" at ' + x_ip),
            ("push a list that routes A through M",
             ctrl(2, "settings", extra=pair("KVnameList", typed_text(reroute)) + pair("KVnameList+", b"bt")), b_ip,
             'refused "KVnameList" in control mail "settings" from "M" at ' + x_ip),
            ("relay the administrator's push itself",
             ctrl(3, "settingsAdmin", orig="A", extra=pair("Mreceived", typed_text(";A")) + pair("KVgroups", groups)),
             b_ip, 'refused "KVgroups" in control mail "settingsAdmin" from "A" at ' + x_ip),
            ("relay the administrator's networking push with encryption off",
             ctrl(5, "settingsAdmin", orig="A", extra=pair("Mreceived", typed_text(";A")) + pair("KVnet", plain)),
             b_ip, 'refused "KVnet" in control mail "settingsAdmin" from "A" at ' + x_ip),
            ("relay a rename of A",
             ctrl(6, "chgName", orig="A", extra=pair("Mreceived", typed_text(";A")) + pair("name", b"sA")
                  + pair("nameNew", b"sEve")),
             b_ip, 'refused the rename of "A" in control mail "chgName" from "A" at ' + x_ip),
            ("relay A's read receipt", receipt, b_ip,
             'refused a read receipt for message %s from "A" at %s' % (mail, x_ip)),
            ("relay the administrator's push through S",
             ctrl(4, "settingsAdmin", orig="A", extra=pair("Mreceived", typed_text(";A")) + pair("KVgroups", groups)
                  + pair("forward", typed_text("S:B")) + pair("hopCount", b"i0")),
             s_ip, 'refused "KVgroups" in control mail "settingsAdmin" from "A" at ' + s_ip),
        ]
        users_before = {n: (u["ip"], u["server"], u["flags"]) for n, u in self.users(b).items() if n != "M"}
        files_before = self.settings_files(b)
        for what, body, target, refusal in attacks:
            with self.subTest(what):
                start = b.mark()
                reply = self.forge(ns_x, target, self.port, body)
                self.assertEqual(reply, b"+" + CRLF + b"." + CRLF, s.dump())
                b.wait_for(lambda e: e["event"] == "log" and refusal in e["text"], what=refusal, start=start)
                time.sleep(0.5)
                refusals = [e["text"] for e in b.events[start:] if e["event"] == "log" and "refused" in e["text"]]
                self.assertEqual(len(refusals), 1, refusals)
        self.assertEqual({n: (u["ip"], u["server"], u["flags"]) for n, u in self.users(b).items() if n != "M"},
                         users_before)
        self.assertEqual(self.settings_files(b), files_before)
        self.assertEqual(b.command("groups")["groups"], {})
        self.assertNotEqual(b.show(mail)["envelope"]["status"], "12")

        # The administrator's own push through the relay lands.
        a.command("setGroup", name="Team", members="A;B")
        a.command("push", label="Groups", to=["B"], add=False)
        self.until("B's groups", lambda: b.command("groups")["groups"] == {"Team": "A;B"})

    # ---- known servers come from this copy's own settings ----

    BROADCAST = "10.232.2.255"

    def udp_host(self, name, ns, extra=(), env=None):
        """A copy on segment 2 that says hello and hears hellos."""
        return self.start(name, ns, extra, udp=True, broadcast=self.BROADCAST, env=env)

    def say_hello(self, host, *hearers):
        """The host says hello until every hearer has it on line (each hello
        is answered with a ping, once per 10 s per address)."""
        deadline = time.monotonic() + kvhost.TIMEOUT
        for h in hearers:
            while not self.users(h).get(host.name, {}).get("available"):
                start = h.mark()
                host.command("hello")
                try:
                    h.wait_status(host.name, True, timeout=3, start=start)
                except AssertionError:
                    if time.monotonic() > deadline:
                        raise
                    time.sleep(1)

    def office_file(self, names):
        """An office's control senders for every account of a machine, as
        XDG_CONFIG_DIRS points a copy at them."""
        folder = self.path("office")
        os.makedirs(os.path.join(folder, "Kavimo"), exist_ok=True)
        with open(os.path.join(folder, "Kavimo", "networking.conf"), "w") as f:
            f.write("# whose control mail every account of this machine takes\ncontrolSenders = %s\n" % names)
        return {"XDG_CONFIG_DIRS": folder}

    @staticmethod
    def control(n, kind, sender, orig=None, to="B", extra=b""):
        from wire_check import pair, typed_text, leading, CRLF, UTF8
        return (leading("msg", sender=sender) + pair("to", b"s" + to.encode()) + pair("id", b"sk%d" % n)
                + pair("text", typed_text("")) + pair("encoding", b"i%d" % UTF8)
                + pair("orig", b"s" + (orig or sender).encode()) + pair("KVtype", b"sctrl")
                + pair("KVctrlType", b"s" + kind.encode()) + extra + b"." + CRLF)

    def flagged_attacks(self, victim, attacker, first):
        """What a peer flagged "s" sends to take over victim, each with the
        refusal victim logs: (what, bytes, refusal)."""
        from wire_check import pair, typed_text, leading, CRLF
        reroute = victim.command("listText", offline=["C"])["text"]
        groups = typed_text("Team\\nsA;%s\\n" % attacker)
        plain = typed_text("useEncryption\\nbf\\n")
        n = first
        return [
            ("delete the administrator", self.control(n, "delName", attacker, extra=pair("name", b"sA")),
             'refused the deletion of "A" in control mail "delName" from "%s"' % attacker),
            ("delete a colleague with the node's own delname",
             leading("delname", sender=attacker) + pair("name", b"sC") + b"." + CRLF,
             "ignored deleting C asked by %s" % attacker),
            ("replace the groups", self.control(n + 1, "settingsAdmin", attacker, extra=pair("KVgroups", groups)),
             'refused "KVgroups" in control mail "settingsAdmin" from "%s"' % attacker),
            ("write encryption off", self.control(n + 2, "settings", attacker, extra=pair("KVnet", plain)),
             'refused "KVnet" in control mail "settings" from "%s"' % attacker),
            ("rename a colleague", self.control(n + 3, "chgName", attacker, extra=pair("name", b"sC")
                                                + pair("nameNew", b"sEve")),
             'refused the rename of "C" in control mail "chgName" from "%s"' % attacker),
            ("push a list that routes C through itself",
             self.control(n + 4, "settingsAdmin", attacker, extra=pair("KVnameList", typed_text(reroute))
                          + pair("KVnameList+", b"bt")),
             'refused "KVnameList" in control mail "settingsAdmin" from "%s"' % attacker),
        ]

    def list_refused(self, victim, attacker):
        """The victim asked the flagged copy for its user list (a server met
        is asked): the answer is refused. Waited for, so that it is not
        taken for an attack's refusal."""
        victim.wait_for(lambda e: e["event"] == "log" and 'refused "KVnameList" in control mail "settings" from "%s"'
                        % attacker in e["text"], what="the refused list of " + attacker)

    def refused_each_once(self, victim, attacker_ns, victim_ip, attacks, attacker_ip):
        """Each attack answered "+", refused and logged once with the
        attacker's address; the users (but the attacker), the settings files
        and the groups unchanged."""
        from wire_check import CRLF
        others = lambda: {n: (u["ip"], u["server"], u["flags"], u["available"])
                          for n, u in self.users(victim).items() if n not in ("M", "N")}
        users_before, files_before = others(), self.settings_files(victim)
        groups_before = victim.command("groups")["groups"]
        for what, body, refusal in attacks:
            with self.subTest(what):
                start = victim.mark()
                self.assertEqual(self.forge(attacker_ns, victim_ip, self.port, body), b"+" + CRLF + b"." + CRLF)
                victim.wait_for(lambda e: e["event"] == "log" and refusal in e["text"] and attacker_ip in e["text"],
                                what=refusal, start=start)
                time.sleep(0.5)
                # (A flagged copy's own pushes are refused too, at times of its choosing.)
                said = [e["text"] for e in victim.events[start:] if e["event"] == "log" and refusal in e["text"]]
                self.assertEqual(len(said), 1, said)
        self.assertEqual(others(), users_before)
        self.assertEqual(self.settings_files(victim), files_before)
        self.assertEqual(victim.command("groups")["groups"], groups_before)
        self.assertFalse(victim.logs("pinned"))

    def test_in_an_office_without_a_server_a_flagged_peer_earns_nothing(self):
        """No relay server: M says one UDP hello with the flag "s" (B pings
        it, M answers first), N one TCP ping with it (and answers B's next
        scan). Neither may delete, replace groups, switch encryption off,
        rename or reroute at B, whose office names A; an office with no
        setting at all (C) takes no control mail, not even A's; A's own push
        and deletion land at B, directly."""
        addr = Segments.address
        a = self.udp_host("A", self.net.machine("A", (2, 2)))
        b = self.udp_host("B", self.net.machine("B", (2, 3)), env=self.office_file("A"))
        c = self.udp_host("C", self.net.machine("C", (2, 4)))
        self.say_hello(a, b, c)
        self.say_hello(b, a, c)
        self.say_hello(c, a, b)

        ns_x, ns_y = self.net.machine("X", (2, 9)), self.net.machine("Y", (2, 10))
        x_ip, y_ip, b_ip = addr(2, 9), addr(2, 10), addr(2, 3)
        m = self.udp_host("M", ns_x, ["--server"])
        self.say_hello(m, b)  # B pinged M, and M was the first server to answer
        self.assertEqual(self.users(b)["M"]["flags"], "s")
        self.list_refused(b, "M")
        n = self.start("N", ns_y, ["--server"])
        n.command("ping", ip=b_ip)
        self.until("N at B", lambda: self.users(b).get("N", {}).get("flags") == "s")
        self.list_refused(b, "N")
        b.command("ping", ip=y_ip)  # as B's next scan does: N answers it first
        time.sleep(2)

        self.refused_each_once(b, ns_x, b_ip, self.flagged_attacks(b, "M", 10), x_ip)
        self.refused_each_once(b, ns_y, b_ip, self.flagged_attacks(b, "N", 20), y_ip)

        # The administrator B's office names pushes directly: B takes it, C
        # (no setting anywhere) refuses it, logged once.
        a.command("setGroup", name="Team", members="A;B")
        start_c = c.mark()
        a.command("push", label="Groups", to=["B", "C"], add=False)
        self.until("B's groups", lambda: b.command("groups")["groups"] == {"Team": "A;B"})
        c.wait_for(lambda e: e["event"] == "log" and 'refused "KVgroups" in control mail "settingsAdmin" from "A"'
                   in e["text"], what="C's refusal", start=start_c)
        self.assertEqual(c.command("groups")["groups"], {})
        # A deletes the attacker everywhere: B takes it, and M's next hello
        # makes it a user again and nothing more.
        a.command("deleteUsers", names=["M"])
        self.until("M gone at B", lambda: "M" not in self.users(b))
        self.say_hello(m, b)
        self.refused_each_once(b, ns_x, b_ip, self.flagged_attacks(b, "M", 30)[:1], x_ip)
        self.assertIn("C", self.users(b))

    def test_with_a_real_server_an_early_hello_and_a_deleted_server_earn_nothing(self):
        """S is the server of B's routing. M's hello comes before S's first
        answer, and again after the administrator deleted S, then M: it earns
        nothing each time, while S's user list and deletions count at B."""
        addr = Segments.address
        b = self.udp_host("B", self.net.machine("B", (2, 2)), ["--routing", "S"], env=self.office_file("A"))
        c = self.udp_host("C", self.net.machine("C", (2, 4)))
        self.say_hello(c, b)
        self.say_hello(b, c)
        ns_x = self.net.machine("X", (2, 9))
        x_ip, b_ip, s_ip = addr(2, 9), addr(2, 2), addr(2, 1)
        m = self.udp_host("M", ns_x, ["--server"])
        self.say_hello(m, b)  # before the real server has said a word
        self.list_refused(b, "M")
        s = self.start("S", self.net.machine("S", (1, 1), (2, 1)), ["--server"])
        a = self.start("A", self.net.machine("A", (1, 2)), ["--routing", "S"])
        self.meet(s, s_ip, b, b_ip)
        self.meet(a, addr(1, 2), s, addr(1, 1))
        b.command("reqSettings", kinds="KVnameList+", to=["S"])
        self.until("A in B's list through S", lambda: self.users(b).get("A", {}).get("server") == "S")
        self.refused_each_once(b, ns_x, b_ip, self.flagged_attacks(b, "M", 10), x_ip)

        # The administrator deletes the server (to replace it): M's next
        # hello earns nothing.
        b.command("deleteUsers", names=["S"])
        self.until("S gone at B", lambda: "S" not in self.users(b))
        self.say_hello(m, b)
        self.refused_each_once(b, ns_x, b_ip, self.flagged_attacks(b, "M", 20)[:2], x_ip)
        # ... nor after the attacker was deleted.
        b.command("deleteUsers", names=["M"])
        self.until("M gone at B", lambda: "M" not in self.users(b))
        self.say_hello(m, b)
        self.refused_each_once(b, ns_x, b_ip, self.flagged_attacks(b, "M", 30)[:2], x_ip)

        # S is back (its name is in B's routing): its deletions count again.
        start = b.mark()
        b.command("ping", ip=s_ip)
        b.wait_status("S", True, start=start)
        s.command("deleteUsers", names=["A"])
        self.until("A deleted at B by S", lambda: "A" not in self.users(b))

    def test_a_configured_server_that_moved_keeps_its_say(self):
        """S, the server of B's routing, moves to a new address: once the old
        one no longer answers as S, B moves S's record, and S's deletions
        count from there."""
        addr = Segments.address
        ns_s = self.net.machine("S", (2, 1))
        s = self.start("S", ns_s, ["--server"])
        b = self.start("B", self.net.machine("B", (2, 2)), ["--routing", "S"])
        c = self.start("C", self.net.machine("C", (2, 3)))
        self.meet(s, addr(2, 1), b, addr(2, 2))
        self.meet(s, addr(2, 1), c, addr(2, 3))
        s.quit()
        # The same server, its folder and name, on a new machine.
        s = self.start("S", self.net.machine("S2", (2, 7)), ["--server"])
        start = b.mark()
        s.command("ping", ip=addr(2, 2))
        self.until("S moved at B", lambda: self.users(b)["S"]["ip"] == addr(2, 7))
        self.assertFalse([e for e in b.events[start:] if e["event"] == "log" and "name conflict" in e["text"]])
        s.command("ping", ip=addr(2, 3))
        self.until("S moved at C", lambda: self.users(c)["S"]["ip"] == addr(2, 7))
        start = b.mark()
        s.command("deleteUsers", names=["C"])
        self.until("C deleted at B by the moved server", lambda: "C" not in self.users(b))
        self.assertFalse([e for e in b.events[start:] if e["event"] == "log" and "refused" in e["text"]])


if __name__ == "__main__":
    names = sys.argv[1:]
    suite = unittest.TestSuite()
    if names:
        for n in names:
            suite.addTest(Relaying(n))
    else:
        suite = unittest.TestLoader().loadTestsFromTestCase(Relaying)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    if result.wasSuccessful() and result.testsRun and len(result.skipped) == result.testsRun:
        sys.exit(77)
    sys.exit(0 if result.wasSuccessful() and result.testsRun else 1)
