#!/usr/bin/env python3
"""Writes a large evemu recording whose frames share one timestamp, as a long recording played
back faster than it was taken gives: the description and events of a small evemu recording with,
before its first event, frames at that event's timestamp that play nothing (no finger: EVENTS
EV_MSC events and the SYN_REPORT), until the file holds the megabytes asked for. Frames of many
events make a file that takes long to read but plays in a moment.

Usage: big_recording.py SMALL.evemu OUT MEGABYTES [EVENTS]"""
import sys

small, out, megabytes = sys.argv[1], sys.argv[2], float(sys.argv[3])
events = int(sys.argv[4]) if len(sys.argv) > 4 else 1
lines = open(small).read().splitlines(keepends=True)
first = next(i for i, line in enumerate(lines) if line.startswith("E:"))
time = lines[first].split()[1]
frame = (f"E: {time} 0004 0005 0\n" * events + f"E: {time} 0000 0000 0\n").encode()
head = "".join(lines[:first]).encode()
tail = "".join(lines[first:]).encode()
count = max(0, (int(megabytes * 1024 * 1024) - len(head) - len(tail)) // len(frame))
with open(out, "wb") as f:
    f.write(head)
    block = frame * 1000
    for _ in range(count // 1000):
        f.write(block)
    f.write(frame * (count % 1000))
    f.write(tail)
