"""Hostile mode: after a normal login, each online client gets mutated copies of
real server packets at a steady rate, a fixed number of them, from a seed.

The packets to mutate are the ones the server really sent that connection
(channel and player lists, notifications, replies, pings) plus voice packets
built as the server builds them. Most mutated commands travel on the
connection's reliable link, with the right sequence number and checksum, so
that they reach the client's command handlers instead of dying at the
checksum; the rest are raw datagrams that attack the delivery layer itself.
"""

import random
import struct

from . import wire

# Integers that break code that trusts a count or a length.
EXTREMES32 = (0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFFFFFE, 10, 11, 255, 256, 65535)
EXTREMES16 = (0, 1, 0x7FFF, 0x8000, 0xFFFF, 255, 256)

# Command types the client handles: a real payload under another type reaches
# handlers that the recorded packets alone would not. Not 101: one naming the
# own player ends the connection, and with it the rest of the run.
HANDLED_TYPES = (6, 7, 8, 100, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113,
                 114, 115, 116, 117, 130, 140, 204, 311, 321, 404, 406, 411, -111, -1)

KINDS = ("flip", "truncate", "extreme", "unknown_type", "grow", "endless_fragments",
         "out_of_window", "raw_flip", "voice", "maintenance")


class Hostile:
    def __init__(self, count: int, rate: float, seed=None):
        self.count = count                  # mutated packets per connection
        self.rate = rate                    # per second, per connection
        self.rng = random.Random(seed)
        self.samples = {}                   # player id -> real (type, payload) pairs
        self.sent = {}                      # player id -> packets sent so far
        self.credit = {}
        self.kinds = {k: 0 for k in KINDS}

    # What the server really sent, kept per connection (bounded).
    def record(self, conn, ptype: int, payload: bytes) -> None:
        pool = self.samples.setdefault(conn.player_id, [])
        if len(pool) < 256:
            pool.append((ptype, bytes(payload)))

    def done(self, conn) -> bool:
        return self.sent.get(conn.player_id, 0) >= self.count

    def describe(self) -> dict:
        return {"count": self.count, "rate": self.rate, "sent": dict(self.sent),
                "kinds": dict(self.kinds)}

    def tick(self, conn, seconds: float) -> None:
        """Sends this connection its share of mutated packets for one tick."""
        if conn.state != "online" or self.done(conn):
            return
        pid = conn.player_id
        self.credit[pid] = self.credit.get(pid, 0.0) + self.rate * seconds
        while self.credit[pid] >= 1 and not self.done(conn):
            self.credit[pid] -= 1
            self.sent[pid] = self.sent.get(pid, 0) + 1
            self._one(conn)

    # --- mutations --------------------------------------------------------------

    def _real(self, conn):
        pool = self.samples.get(conn.player_id)
        if not pool:
            return 103, struct.pack("<I", conn.player_id)
        return self.rng.choice(pool)

    def _flip(self, data: bytes, start: int = 0) -> bytes:
        buf = bytearray(data)
        if len(buf) > start:
            for _ in range(self.rng.randint(1, 8)):
                i = self.rng.randrange(start, len(buf))
                buf[i] ^= 1 << self.rng.randrange(8)
        return bytes(buf)

    def _extreme(self, payload: bytes) -> bytes:
        buf = bytearray(payload)
        for _ in range(self.rng.randint(1, 3)):
            if len(buf) >= 4 and self.rng.random() < 0.6:
                i = self.rng.randrange(0, len(buf) - 3)
                struct.pack_into("<I", buf, i, self.rng.choice(EXTREMES32))
            elif len(buf) >= 2:
                i = self.rng.randrange(0, len(buf) - 1)
                struct.pack_into("<H", buf, i, self.rng.choice(EXTREMES16))
        return bytes(buf)

    def _one(self, conn) -> None:
        kind = self.rng.choice(KINDS)
        self.kinds[kind] += 1
        link = conn.link
        ptype, payload = self._real(conn)
        rng = self.rng
        if rng.random() < 0.3:
            ptype = rng.choice(HANDLED_TYPES)
        if kind == "flip":
            link.send_command(ptype, self._flip(payload))
        elif kind == "truncate":
            link.send_command(ptype, payload[:rng.randrange(0, len(payload) + 1)])
        elif kind == "extreme":
            link.send_command(ptype, self._extreme(payload))
        elif kind == "unknown_type":
            t = rng.choice((rng.randrange(-32768, 32768), rng.randrange(0, 1000)))
            link.send_command(t, rng.randbytes(rng.randrange(0, 600)))
        elif kind == "grow":
            # A record that runs far past its datagram, split into fragments.
            link.send_command(ptype, payload + rng.randbytes(rng.randrange(600, 6000)))
        elif kind == "endless_fragments":
            # A piece that announces more pieces, which never come as announced.
            piece = bytearray(wire.command(ptype, link.conn_id, link.player_id,
                                           payload[:wire.FRAGMENT_PAYLOAD]))
            piece[18] = rng.randrange(1, 256)
            link.queue.append(bytes(piece))
            link.total_queued += 1
            link.pump()
        elif kind == "out_of_window":
            seq = rng.choice((link.last_seq + 16 + rng.randrange(0, 1 << 20),
                              max(0, link.last_seq - rng.randrange(1, 100)),
                              0xFFFFFFFF, 0))
            link.raw_send(wire.with_crc(wire.command(ptype, link.conn_id, link.player_id,
                                                     payload[:wire.FRAGMENT_PAYLOAD], seq=seq)))
        elif kind == "raw_flip":
            # Broken on the wire: the checksum or the header no longer fits.
            datagram = wire.with_crc(wire.command(ptype, link.conn_id, link.player_id,
                                                  payload[:wire.FRAGMENT_PAYLOAD],
                                                  seq=link.last_seq))
            datagram = self._flip(datagram)
            if rng.random() < 0.5:
                datagram = datagram[:rng.randrange(0, len(datagram) + 1)]
            link.raw_send(datagram)
        elif kind == "voice":
            codec = rng.choice((rng.randrange(0, 13), rng.randrange(0, 256)))
            body = rng.randbytes(rng.choice((0, 1, rng.randrange(0, 600))))
            sender = rng.choice((conn.player_id, 0, 0xFFFFFFFF,
                                 rng.randrange(1, 64)))
            link.voice_seq = (link.voice_seq + rng.choice((1, 1, 1, 40000))) & 0xFFFF
            datagram = wire.server_voice(rng.randrange(0, 256), codec, link.conn_id,
                                         link.player_id, link.voice_seq,
                                         rng.randrange(0, 65536), sender,
                                         rng.randrange(0, 65536), body)
            link.raw_send(self._flip(datagram, 16) if rng.random() < 0.3 else datagram)
        else:
            mtype = rng.choice((wire.MT_PING, wire.MT_PONG, wire.MT_LOGIN_REPLY, 0, 99))
            link.unreliable_seq += 1
            body = rng.randbytes(rng.choice((0, 4, rng.randrange(0, 540))))
            link.raw_send(wire.maintenance(mtype, link.conn_id, link.player_id,
                                           link.unreliable_seq, body))
