"""A wire-level check of a running copy, written from docs/PROTOCOL.md alone
(standard library only): a plain "ping" and its hello text, a "msg" with an
attachment bundle sent one byte at a time, and the refusals of a few broken
transfers. The copy is a kvnode started for the check on an address of the loopback network.

The "std" cipher (Argon2id and XChaCha20-Poly1305) has no counterpart in
Python's standard library, so the check talks plain.
"""

import base64
import os
import socket
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kvhost  # noqa: E402

CRLF = b"\r\n"
UTF8 = 134217984
EPOCH_1904 = 2082844800  # seconds from 1904-01-01 to 1970-01-01


def pair(key, value):
    return key.encode() + CRLF + value + CRLF


def counted(key, data):
    return key.encode() + b"." + str(len(data)).encode() + CRLF + data


def typed_text(s):
    return b"s" + s.replace("\\", "\\\\").replace("\n", "\\n").encode()


def leading(kind, sender="wire"):
    now = str(int(time.time()) + EPOCH_1904).encode()
    return (pair("proto", b"kavimo") + pair("protoVers", b"1") + pair("plat", b"") + pair("vers", b"5.0")
            + pair("fromFlags", b"") + pair("from", sender.encode()) + pair("type", kind.encode())
            + pair("date", now))


def exchange(port, data, one_byte_at_a_time=False):
    """Sends data and returns the whole reply (complete at the first CR LF . CR LF)."""
    with socket.create_connection((kvhost.loopback(3), port), timeout=kvhost.TIMEOUT) as s:
        s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        if one_byte_at_a_time:
            for i in range(len(data)):
                s.sendall(data[i:i + 1])
                if i % 64 == 0:
                    time.sleep(0.001)  # lets the receiver read most bytes on their own
        else:
            s.sendall(data)
        reply = b""
        while not (reply.endswith(CRLF + b"." + CRLF) or reply == b"." + CRLF) and len(reply) < 65536:
            chunk = s.recv(4096)
            if not chunk:
                break
            reply += chunk
        return reply


class Wire(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="kv-wire-")
        cls.port = kvhost.free_port()
        cls.bob = kvhost.Host("bob", os.path.join(cls.tmp.name, "bob"), cls.port, bind=kvhost.loopback(3))

    @classmethod
    def tearDownClass(cls):
        cls.bob.quit()
        cls.tmp.cleanup()

    def test_ping_is_answered_with_the_hello_text(self):
        reply = exchange(self.port, leading("ping") + b"." + CRLF)
        self.assertTrue(reply.startswith(b"+" + CRLF), reply)
        lines = reply[3:-5].split(CRLF) if reply.endswith(CRLF + b"." + CRLF) else []
        # reserved, reserved, user name, platform, version, flag letters
        self.assertEqual(lines[:5], [b"", b"", b"bob", b"", b"5.0"], reply)
        self.assertEqual(len(lines), 6, reply)

    def test_a_message_with_a_bundle_sent_byte_by_byte_is_filed(self):
        content = b"byte by byte\n" * 40
        stamp = str(int(time.time()) + EPOCH_1904)
        catalog = ":".join([
            "count.1", "name0." + base64.b64encode(b"wire.txt").decode(), "nameEncoding0.%d" % UTF8,
            "created0." + stamp, "modified0." + stamp, "size0.%d" % len(content), "carbonPermissions0.644",
            "icon0." + "F" * 1536, "icn_index0.0", "icon_count.1",
            "encoding0.none", "offset0.0", "bundle_len0.%d" % len(content)]).encode()
        body = (leading("msg") + pair("to", b"sbob") + pair("id", b"sw1") + pair("text", typed_text("Hello over the wire"))
                + pair("encoding", b"i%d" % UTF8) + pair("KVtype", b"smail") + pair("orig", b"swire")
                + pair("encsCat", catalog) + counted("encs", content) + b"." + CRLF)
        start = self.bob.mark()
        reply = exchange(self.port, body, one_byte_at_a_time=True)
        self.assertEqual(reply, b"+" + CRLF + b"." + CRLF)

        got = self.bob.wait_new(lambda e: e["id"] == "w1", start=start)
        self.assertEqual((got["from"], got["text"], got["kind"], got["folder"]),
                         ("wire", "Hello over the wire", "mail", 1))
        with open(got["bundle"], "rb") as f:
            self.assertEqual(f.read(), content)
        out = os.path.join(self.tmp.name, "out")
        self.bob.command("detach", id="w1", to=out)
        with open(os.path.join(out, "wire.txt"), "rb") as f:
            self.assertEqual(f.read(), content)
        self.assertIn("w1", [m["id"] for m in self.bob.listing(1)])
        # The sender was recorded from the transfer.
        self.bob.wait_status("wire", True, start=start)

    def test_broken_transfers_are_refused(self):
        cases = [
            ("empty key", leading("msg") + b".x" + CRLF, b"- bad key line: empty key"),
            ("no type", pair("from", b"wire") + b"." + CRLF, b"- no type!"),
            ("unknown type", leading("no-such-type") + b"." + CRLF, b"- unknown message type"),
            ("unknown cipher", b"~nope~12.abcdefghijkl", b"- unknown encryption type"),
            ("negative length", leading("msg") + b"blob.-5" + CRLF, b"- bad length"),
        ]
        for name, data, refusal in cases:
            with self.subTest(name):
                reply = exchange(self.port, data)
                self.assertTrue(reply.startswith(refusal + CRLF), reply)
                self.assertTrue(reply.endswith(CRLF + b"." + CRLF), reply)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
