#!/usr/bin/env python3
"""End-to-end echo at several room delays: the echo test's setup
(tests/e2e/test_echo_room.py: two console clients through the bundled server,
espeak-ng sentences from the far end) with the room client's cancellation off
and on, measured from second 3 of a 12 s run and from second 20 of a 30 s run.
The room client's device:
- net: a network port whose peer plays what the client plays back into its
  microphone at half level after the room's delay (the echo test's room);
- desktop: desktop sound on a private sound server, the client playing on the
  sink a_spk and recording a_mic's monitor, with the server's loopback module
  taking a_spk's monitor into a_mic at -6 dB with the room's delay as its
  latency (the loopback keeps that latency only roughly);
- oss: the same through the OSS device over the sound server's OSS emulation
  (libpulsedsp preloaded, as bench/sound_latency.py runs it).
With --cli-before a second console client build (an older one) runs each row
too, in the same run, for comparison.

Usage: python3 bench/echo_rooms.py [--device net|desktop|oss] [--rooms 20,120,200,300]
                                   [--lengths 12,30] [--cli-before PATH]
Prints one JSON object per row on stdout."""

import argparse
import json
import math
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
import e2e_support  # noqa: E402
import test_echo_room  # noqa: E402
from e2e_support import RATE, Client, Server, environment, rms  # noqa: E402

sys.path.insert(0, HERE)
import sound_latency  # noqa: E402


def desktop_room(run, room_delay):
    """The loopback that makes a_spk's sound reach a_mic; returns its module index."""
    out = subprocess.run(["pactl", "load-module", "module-loopback", "source=a_spk.monitor",
                          "sink=a_mic", "latency_msec=%d" % max(1, round(room_delay * 1000)),
                          "source_dont_move=true", "sink_dont_move=true"],
                         capture_output=True, text=True, check=True).stdout.strip()
    time.sleep(0.5)
    for line in subprocess.run(["pactl", "list", "short", "sink-inputs"], capture_output=True,
                               text=True, check=True).stdout.splitlines():
        fields = line.split()
        if fields[2] == out:
            subprocess.run(["pactl", "set-sink-input-volume", fields[0], "-6dB"], check=True)
    return out


def heard(server, far, voice, cancel, room_delay, since, device, run):
    extra = ("--echo-cancel", cancel)
    module = None
    if device in ("desktop", "oss"):
        env = {}
        if device == "desktop":
            extra += ("--sound", "desktop:a_mic.monitor,a_spk")
        else:
            extra += ("--sound", "oss:/dev/dsp")
            env = {"LD_PRELOAD": sound_latency.PULSEDSP, "PULSE_SOURCE": "a_mic.monitor",
                   "PULSE_SINK": "a_spk"}
        with environment(env):
            room = Client(server, "room-" + cancel, extra=extra, sound=False)
        module = desktop_room(run, room_delay)
    else:
        room = Client(server, "room-" + cancel, extra=extra)
    try:
        room.wait_event("cb_initDone")
        if room.peer:
            assert room.peer.connected.wait(10), "sound port of the room client"
            room.peer.echo_delay = room_delay
            room.peer.echo_gain = 0.5
        assert room.command("TALK ON").startswith("OK")
        assert far.command("TALK ON").startswith("OK")
        start = time.monotonic()
        far.peer.play(voice)
        length = len(voice) / RATE
        time.sleep(length + 1.5)
        assert far.command("TALK OFF").startswith("OK")
        got = far.peer.recorded(start + since)
        return rms(got[: int((length - since) * RATE)])
    finally:
        room.quit()
        if module:
            subprocess.run(["pactl", "unload-module", module], check=False)


def row(cli, room_ms, seconds, since, device, run):
    e2e_support.CLI = cli
    server = Server()
    far = Client(server, "far")
    try:
        far.wait_event("cb_initDone")
        assert far.peer.connected.wait(10), "sound port of the far end"
        voice = test_echo_room.speech(seconds)
        off = heard(server, far, voice, "off", room_ms / 1000.0, since, device, run)
        on = heard(server, far, voice, "on", room_ms / 1000.0, since, device, run)
    finally:
        far.quit()
        server.stop()
    return off, on, 20 * math.log10(off / max(on, 1e-9))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--device", default="net", choices=("net", "desktop", "oss"))
    ap.add_argument("--rooms", default="20,120,200,300")
    ap.add_argument("--lengths", default="12,30", help="12 (from second 3), 30 (from second 20)")
    ap.add_argument("--cli-before", help="an older orlavonix-cli to measure beside this one")
    args = ap.parse_args()
    clis = [("now", e2e_support.CLI)] + ([("before", args.cli_before)] if args.cli_before else [])
    lengths = [(int(n), 3.0 if int(n) < 20 else 20.0) for n in args.lengths.split(",")]
    run = None
    if args.device != "net":
        run = sound_latency.Run(argparse.Namespace(keep=False, events=False))
        run.start_sound_server()
        run.keep_rendering("a_spk")
        run.keep_rendering("a_mic")
    try:
        for room_ms in [int(r) for r in args.rooms.split(",")]:
            for seconds, since in lengths:
                for label, cli in clis:
                    off, on, drop = row(cli, room_ms, seconds, since, args.device, run)
                    print(json.dumps({"device": args.device, "room_ms": room_ms, "run_s": seconds,
                                      "from_s": since, "client": label, "off_rms": round(off),
                                      "on_rms": round(on), "lower_db": round(drop, 1),
                                      "loadavg": os.getloadavg()[0]}), flush=True)
    finally:
        if run:
            run.close()


if __name__ == "__main__":
    main()
