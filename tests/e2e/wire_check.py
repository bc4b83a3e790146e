"""A wire-level check of a running copy, written from docs/PROTOCOL.md alone
(standard library only): a plain "ping" and its hello text, a "msg" with an
attachment bundle sent one byte at a time, and the refusals of a few broken
transfers. The copy is a kvnode started for the check on an address of the loopback network.

The enciphered check speaks the "std" cipher (Argon2id and
XChaCha20-Poly1305) through libsodium's Python binding (python3-nacl): an
enciphered ping and message, and the refusals of blocks out of order, a
transfer sent a day ago and a transfer sent again, also after a restart.
"""

import base64
import os
import socket
import struct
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


def exchange(port, data, one_byte_at_a_time=False, source=None):
    """Sends data (from the loopback address source, when given) and returns
    the whole reply (complete at the first CR LF . CR LF)."""
    with socket.create_connection((kvhost.loopback(3), port), timeout=kvhost.TIMEOUT,
                                  source_address=(source, 0) if source else None) as s:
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


try:
    import nacl.bindings
    import nacl.pwhash
    import nacl.utils
except ImportError:  # installed by ./test.sh (python3-nacl)
    nacl = None


class StdCipher:
    """The "std" cipher as docs/PROTOCOL.md describes it."""

    SALT = b"Kavimo-net-key-1"
    TEST = b"KVok5"

    def __init__(self, passphrase):
        argon = nacl.pwhash.argon2id
        self.key = argon.kdf(32, passphrase.encode("utf-8"), self.SALT,
                             opslimit=argon.OPSLIMIT_INTERACTIVE, memlimit=argon.MEMLIMIT_INTERACTIVE)

    def seal(self, plain, ad=b""):
        nonce = nacl.utils.random(24)
        return nonce + nacl.bindings.crypto_aead_xchacha20poly1305_ietf_encrypt(plain, ad, nonce, self.key)

    @staticmethod
    def frame(data):
        return str(len(data)).encode() + b"." + data

    def transfer(self, pieces, sent_at=None, transfer_id=None):
        """The header and one block per piece, the last marked as such, as a
        list of byte strings (header first)."""
        transfer_id = transfer_id or os.urandom(16)
        sent_at = int(time.time()) if sent_at is None else sent_at
        out = [b"~std~" + self.frame(self.seal(self.TEST + struct.pack(">q", sent_at) + transfer_id))]
        for index, piece in enumerate(pieces, start=1):
            last = index == len(pieces)
            out.append(self.frame(self.seal(piece, transfer_id + struct.pack(">QB", index, 1 if last else 0))))
        return out


@unittest.skipIf(nacl is None, "python3-nacl is not installed")
class EncipheredWire(unittest.TestCase):
    PASS = "wire pass phrase"

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="kv-wire-std-")
        cls.port = kvhost.free_port()
        cls.bob = cls.start_bob()
        cls.cipher = StdCipher(cls.PASS)

    @classmethod
    def start_bob(cls):
        return kvhost.Host("bob", os.path.join(cls.tmp.name, "bob"), cls.port, bind=kvhost.loopback(3),
                           passphrase=cls.PASS)

    @classmethod
    def tearDownClass(cls):
        cls.bob.quit()
        cls.tmp.cleanup()

    def message(self, id, text):
        body = (leading("msg") + pair("to", b"sbob") + pair("id", b"s" + id.encode()) + pair("text", typed_text(text))
                + pair("encoding", b"i%d" % UTF8) + pair("KVtype", b"smail") + pair("orig", b"swire"))
        return [body[:40], body[40:], b"." + CRLF]

    def test_an_enciphered_ping_is_answered_with_the_hello_text(self):
        reply = exchange(self.port, b"".join(self.cipher.transfer([leading("ping") + b"." + CRLF])))
        self.assertTrue(reply.startswith(b"+" + CRLF), reply)
        self.assertEqual(reply[3:-5].split(CRLF)[:5], [b"", b"", b"bob", b"", b"5.0"], reply)

    def test_an_enciphered_message_is_filed_once_and_its_replay_refused(self):
        stream = b"".join(self.cipher.transfer(self.message("e1", "Sealed hello")))
        start = self.bob.mark()
        self.assertEqual(exchange(self.port, stream, one_byte_at_a_time=True), b"+" + CRLF + b"." + CRLF)
        got = self.bob.wait_new(lambda e: e["id"] == "e1", start=start)
        self.assertEqual((got["from"], got["text"]), ("wire", "Sealed hello"))
        self.assertTrue(exchange(self.port, stream).startswith(b"- transfer replayed" + CRLF))
        # Sent again in a new transfer (a lost reply): accepted, not filed again.
        again = b"".join(self.cipher.transfer(self.message("e1", "Sealed hello")))
        self.assertEqual(exchange(self.port, again), b"+" + CRLF + b"." + CRLF)
        self.assertEqual([m["id"] for m in self.bob.listing(1)].count("e1"), 1)

    def test_broken_enciphered_transfers_are_refused(self):
        pieces = self.message("e2", "Never filed")
        day = 24 * 3600
        swapped = self.cipher.transfer(pieces)
        swapped[1], swapped[2] = swapped[2], swapped[1]
        other = self.cipher.transfer(pieces)
        spliced = self.cipher.transfer(pieces)[:2] + other[2:]
        unmarked = self.cipher.transfer(pieces + [b""])[:-1]  # the end line's block is not the last
        cases = [
            ("blocks swapped", swapped, b"- unable to decrypt block"),
            ("a block of another transfer", spliced, b"- unable to decrypt block"),
            ("no last block", unmarked, b"- unable to decrypt block"),
            ("sent 25 hours ago", self.cipher.transfer(pieces, sent_at=int(time.time()) - day - 3600),
             b"- transfer too old"),
            ("sent 25 hours ahead", self.cipher.transfer(pieces, sent_at=int(time.time()) + day + 3600),
             b"- transfer too old"),
            ("another pass phrase", StdCipher("not it").transfer(pieces), b"- unable to decrypt test string"),
        ]
        for name, blocks, refusal in cases:
            with self.subTest(name):
                reply = exchange(self.port, b"".join(blocks))
                self.assertTrue(reply.startswith(refusal + CRLF), reply)
        self.assertNotIn("e2", [m["id"] for m in self.bob.listing(1)])

    def test_zz_a_replay_after_a_restart_is_refused(self):
        stream = b"".join(self.cipher.transfer(self.message("e3", "Before the restart")))
        self.assertEqual(exchange(self.port, stream), b"+" + CRLF + b"." + CRLF)
        type(self).bob.quit()
        type(self).bob = self.start_bob()
        self.assertTrue(exchange(self.port, stream).startswith(b"- transfer replayed" + CRLF))
        self.assertEqual([m["id"] for m in self.bob.listing(1)].count("e3"), 1)


@unittest.skipIf(nacl is None, "python3-nacl is not installed")
class FutureDatedFlood(unittest.TestCase):
    """Pings dated almost a day ahead can't fill the ids a receiver keeps so
    that every transfer sent now is refused, neither at once nor after a
    restart (bob keeps 50 ids, of which five dated ahead)."""

    PASS = "wire pass phrase"

    def start_bob(self):
        return kvhost.Host("bob", os.path.join(self.tmp.name, "bob"), self.port, bind=kvhost.loopback(3),
                           passphrase=self.PASS, extra=["--seen-transfers", "50"])

    def test_pings_dated_ahead_fill_their_share_only(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="kv-wire-ahead-")
        self.addCleanup(self.tmp.cleanup)
        self.port = kvhost.free_port()
        bob = self.start_bob()
        try:
            cipher = StdCipher(self.PASS)
            ahead = int(time.time()) + 23 * 3600 + 50 * 60
            ping = leading("ping") + b"." + CRLF
            too_far = b"- transfer too far ahead" + CRLF + b"." + CRLF

            def send(blocks, source=None):
                return exchange(self.port, b"".join(blocks), source=source)

            for _ in range(5):
                self.assertTrue(send(cipher.transfer([ping], sent_at=ahead)).startswith(b"+" + CRLF))
            journal = os.path.join(bob.folder, "Data", "transfers seen")
            with open(journal, "rb") as f:
                held = f.read()
            for _ in range(55):
                self.assertEqual(send(cipher.transfer([ping], sent_at=ahead)), too_far)
            with open(journal, "rb") as f:
                self.assertEqual(f.read(), held)
            for n in range(2):
                # Transfers sent now are admitted as before, also after a
                # restart (from ten addresses: one holds a tenth of the ids).
                for i in range(30 if n == 0 else 0):
                    self.assertTrue(send(cipher.transfer([ping]), kvhost.loopback(40 + i % 10)).startswith(b"+" + CRLF))
                start = bob.mark()
                mail = (leading("msg") + pair("to", b"sbob") + pair("id", b"sa%d" % n)
                        + pair("text", typed_text("Now")) + pair("KVtype", b"smail") + pair("orig", b"swire")
                        + b"." + CRLF)
                self.assertEqual(send(cipher.transfer([mail]), kvhost.loopback(60 + n)), b"+" + CRLF + b"." + CRLF)
                bob.wait_new(lambda e: e["id"] == "a%d" % n, start=start)
                if n == 0:
                    bob.quit()
                    self.assertEqual(len(bob.logs("refused: transfer too far ahead")), 55)
                    bob = self.start_bob()
                    self.assertEqual(send(cipher.transfer([ping], sent_at=ahead)), too_far)
        finally:
            bob.quit()



@unittest.skipIf(nacl is None, "python3-nacl is not installed")
class JournalFlood(unittest.TestCase):
    """Pings dated now from one address, one more than every id bob keeps
    (1,000 here; a tenth of them per sender): past its share the flood is
    "too many transfers", logged once, the journal stops growing, and a
    colleague's mail from another address is filed while the flood goes on."""

    PASS = "wire pass phrase"

    def test_a_flood_from_one_address_refuses_nobody_else(self):
        tmp = tempfile.TemporaryDirectory(prefix="kv-wire-flood-")
        self.addCleanup(tmp.cleanup)
        port = kvhost.free_port()
        bob = kvhost.Host("bob", os.path.join(tmp.name, "bob"), port, bind=kvhost.loopback(3),
                          passphrase=self.PASS, extra=["--seen-transfers", "1000"])
        try:
            cipher = StdCipher(self.PASS)
            ping = leading("ping", "flood") + b"." + CRLF
            flood = kvhost.loopback(70)
            refused = b"- too many transfers" + CRLF + b"." + CRLF
            replies = [exchange(port, b"".join(cipher.transfer([ping])), source=flood) for _ in range(100)]
            self.assertTrue(all(r.startswith(b"+" + CRLF) for r in replies))
            journal = os.path.join(bob.folder, "Data", "transfers seen")
            with open(journal, "rb") as f:
                held = f.read()
            start = bob.mark()
            for n in range(901):
                self.assertEqual(exchange(port, b"".join(cipher.transfer([ping])), source=flood), refused)
                if n % 300 == 0:
                    mail = (leading("msg", "carol") + pair("to", b"sbob") + pair("id", b"sc%d" % n)
                            + pair("text", typed_text("During the flood")) + pair("KVtype", b"smail")
                            + pair("orig", b"scarol") + b"." + CRLF)
                    self.assertEqual(exchange(port, b"".join(cipher.transfer([mail])), source=kvhost.loopback(71)),
                                     b"+" + CRLF + b"." + CRLF)
                    bob.wait_new(lambda e: e["id"] == "c%d" % n, start=start)
            with open(journal, "rb") as f:
                grown = f.read()
            self.assertTrue(grown.startswith(held))
            self.assertEqual(grown[len(held):].count(b" " + flood.encode() + b"\n"), 0)
            self.assertEqual(len(bob.logs("too many transfers from " + flood)), 1)
        finally:
            bob.quit()


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
